#include "engine/safe_mode.h"

#include <climits>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/convert.h"

// Lua reports errors with longjmp: no function here may hold an object with a
// destructor while it calls into Lua. Paths are worked out first, into plain
// buffers, and only then handed to Lua.

namespace engine {

namespace {

// The registry key under which os.exit leaves its code.
const char kExitKey = 0;

// Upvalues of the wrappers: the function they stand in front of, and the
// script's folder (an absolute path without links, or "" when it could not
// be resolved, so that nothing counts as inside).
constexpr int kOriginal = 1;
constexpr int kFolder = 2;

// More pattern items that nest the matcher's recursion than any honest
// pattern has; a long run of them overflows the C stack.
constexpr int kMaxPatternNesting = 200;

// ---- Where a name leads ----------------------------------------------------

enum class Place { kInside, kMissing, kOutside };

struct Resolved {
    Place place = Place::kOutside;
    int error = 0;             // kMissing: why it cannot be opened
    char path[PATH_MAX] = {};  // kInside: the file, every link and ".." resolved
};

bool Within(const char* folder, const char* path) {
    const std::size_t length = std::strlen(folder);
    if (length == 0 || std::strncmp(path, folder, length) != 0) return false;
    return path[length] == '\0' || path[length] == '/' || folder[length - 1] == '/';
}

// The folder that holds `path`, by its text: "a/b" -> "a", "b" -> ".", "/b" -> "/".
std::string Parent(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    path.resize(slash);
    return path;
}

// Where `name` leads from the current folder. A name that does not resolve
// (most often: the file does not exist) is judged by its nearest folder that
// does, so that a missing file outside the folder is refused as outside, and
// one inside simply fails to open, as it would without safe mode.
void Resolve(const char* folder, const char* name, Resolved* out) {
    out->place = Place::kOutside;
    if (realpath(name, out->path) != nullptr) {
        if (Within(folder, out->path)) out->place = Place::kInside;
        return;
    }
    out->error = errno;
    try {
        char scratch[PATH_MAX];
        std::string ancestor = name;
        do {
            ancestor = Parent(ancestor);
            if (realpath(ancestor.c_str(), scratch) != nullptr) {
                if (Within(folder, scratch)) out->place = Place::kMissing;
                return;
            }
        } while (ancestor != "." && ancestor != "/");
    } catch (...) {
        // Out of memory: refused as outside.
    }
}

// ---- Helpers for the wrappers ----------------------------------------------

// Calls the original with the arguments as given and returns all it returns.
int CallOriginal(lua_State* L) {
    const int count = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(kOriginal));
    lua_insert(L, 1);
    lua_call(L, count, LUA_MULTRET);
    return lua_gettop(L);
}

// For the name at `arg`, to be read: raises when it leads out of the script's
// folder. Otherwise returns 0 with the resolved path pushed, or the reason
// the file cannot be opened, with nothing pushed.
int ResolveForReading(lua_State* L, const char* what, int arg) {
    const char* name = lua_tostring(L, arg);
    Resolved resolved;
    Resolve(lua_tostring(L, lua_upvalueindex(kFolder)), name, &resolved);
    switch (resolved.place) {
        case Place::kOutside:
            return luaL_error(L, "%s: '%s' is outside the script's folder", what, name);
        case Place::kMissing:
            return resolved.error != 0 ? resolved.error : ENOENT;
        case Place::kInside:
            break;
    }
    lua_pushstring(L, resolved.path);
    return 0;
}

// The io library's answer to a file that cannot be opened for an argument.
int FileError(lua_State* L, int arg, const char* name, int error) {
    lua_pushfstring(L, "%s: %s", name, std::strerror(error));
    return luaL_argerror(L, arg, lua_tostring(L, -1));
}

int Refuse(lua_State* L) {
    return luaL_error(L, "%s is not available in safe mode", lua_tostring(L, lua_upvalueindex(1)));
}

bool IsBinary(const char* text, std::size_t length) {
    return length > 0 && text[0] == LUA_SIGNATURE[0];
}

// ---- Loading files as text chunks ------------------------------------------

enum class Loaded { kChunk, kFailed, kBinary };

struct FileReader {
    std::FILE* file;
    bool extraLine;  // a first line starting with '#' was left out; its line end still counts
    int error;       // errno of a failed read
    char buffer[LUAL_BUFFERSIZE];
};

const char* ReadFile(lua_State*, void* data, std::size_t* size) {
    auto* reader = static_cast<FileReader*>(data);
    if (reader->extraLine) {
        reader->extraLine = false;
        *size = 1;
        return "\n";
    }
    if (std::feof(reader->file)) return nullptr;
    *size = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
    if (*size == 0 && std::ferror(reader->file)) reader->error = errno;
    return *size > 0 ? reader->buffer : nullptr;
}

// Loads a file as luaL_loadfile does, but never as bytecode. `path` is the
// resolved file and `name` the name the script gave; both null: standard
// input. kChunk: the function is pushed; kFailed: the message is pushed;
// kBinary: nothing is pushed.
Loaded LoadTextFile(lua_State* L, const char* path, const char* name) {
    if (name != nullptr)
        lua_pushfstring(L, "@%s", name);
    else
        lua_pushliteral(L, "=stdin");
    const int chunkName = lua_gettop(L);
    // From here to the fclose nothing may raise: lua_load runs protected.
    std::FILE* file = path != nullptr ? std::fopen(path, "r") : stdin;
    if (file == nullptr) {
        const int error = errno;
        lua_pushfstring(L, "cannot open %s: %s", lua_tostring(L, chunkName) + 1, std::strerror(error));
        lua_remove(L, chunkName);
        return Loaded::kFailed;
    }
    FileReader reader{file, false, 0, {}};
    int c = std::getc(file);
    if (c == '#') {  // a first line for the shell
        reader.extraLine = true;
        while ((c = std::getc(file)) != EOF && c != '\n') {}
        if (c == '\n') c = std::getc(file);
    }
    if (c == EOF && std::ferror(file)) reader.error = errno;
    const bool binary = c == LUA_SIGNATURE[0];
    int status = 0;
    if (!binary) {
        std::ungetc(c, file);
        status = lua_load(L, ReadFile, &reader, lua_tostring(L, chunkName));
    }
    const bool readFailed = std::ferror(file) != 0;
    if (file != stdin) std::fclose(file);

    if (binary) {
        lua_remove(L, chunkName);
        return Loaded::kBinary;
    }
    if (readFailed) {
        lua_pop(L, 1);
        lua_pushfstring(L, "cannot read %s: %s", lua_tostring(L, chunkName) + 1,
                        std::strerror(reader.error != 0 ? reader.error : EIO));
        status = LUA_ERRFILE;
    }
    lua_remove(L, chunkName);
    return status == 0 ? Loaded::kChunk : Loaded::kFailed;
}

// Loads the file `name` (standard input when null) for loadfile and dofile.
Loaded LoadScriptFile(lua_State* L, const char* what, const char* name) {
    if (name == nullptr) {
        const Loaded loaded = LoadTextFile(L, nullptr, nullptr);
        if (loaded == Loaded::kBinary)
            luaL_error(L, "%s: standard input holds a binary chunk, not available in safe mode", what);
        return loaded;
    }
    const int nameIndex = lua_gettop(L);  // the name is on top
    if (const int error = ResolveForReading(L, what, nameIndex)) {
        lua_pushfstring(L, "cannot open %s: %s", name, std::strerror(error));
        return Loaded::kFailed;
    }
    const Loaded loaded = LoadTextFile(L, lua_tostring(L, -1), name);
    if (loaded == Loaded::kBinary)
        luaL_error(L, "%s: '%s' is a binary chunk, not available in safe mode", what, name);
    lua_remove(L, nameIndex + 1);  // the resolved path
    return loaded;
}

// ---- The base library ------------------------------------------------------

int SafeLoadstring(lua_State* L) {
    std::size_t length = 0;
    const char* text = luaL_checklstring(L, 1, &length);
    if (IsBinary(text, length)) luaL_error(L, "loadstring: binary chunks are not available in safe mode");
    return CallOriginal(L);
}

struct PieceReader {
    bool binary = false;
    bool started = false;  // a piece with text has come
};

// load's reader: calls the function at 1, keeps the piece in slot 3 while
// the parser reads it, and stops at a first piece that starts a binary chunk.
const char* ReadPiece(lua_State* L, void* data, std::size_t* size) {
    auto* reader = static_cast<PieceReader*>(data);
    *size = 0;
    if (reader->binary) return nullptr;
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, 3);
    const char* piece = lua_tolstring(L, 3, size);
    if (!reader->started && *size > 0) {
        reader->started = true;
        if (IsBinary(piece, *size)) {
            reader->binary = true;
            *size = 0;
            return nullptr;
        }
    }
    return piece;
}

int SafeLoad(lua_State* L) {
    const char* chunkName = luaL_optstring(L, 2, "=(load)");
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_settop(L, 3);  // the function, the name, a slot for the piece being read
    PieceReader reader;
    const int status = lua_load(L, ReadPiece, &reader, chunkName);
    if (reader.binary) luaL_error(L, "load: binary chunks are not available in safe mode");
    if (status == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int SafeLoadfile(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (LoadScriptFile(L, "loadfile", name) == Loaded::kChunk) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

int SafeDofile(lua_State* L) {
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (LoadScriptFile(L, "dofile", name) != Loaded::kChunk) return lua_error(L);
    lua_call(L, 0, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

// ---- The package library ---------------------------------------------------

// Takes the place of the Lua loader of require: looks along package.path as
// it does, but loads only files inside the script's folder, and only as text.
// Upvalues: the package table, the folder.
int LoadModule(lua_State* L) {
    const char* module = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "path");  // 2
    const char* templates = lua_tostring(L, 2);
    if (templates == nullptr) luaL_error(L, LUA_QL("package.path") " must be a string");
    const char* asPath = luaL_gsub(L, module, ".", LUA_DIRSEP);  // 3
    lua_pushliteral(L, "");  // 4: where it was not found
    const char* folder = lua_tostring(L, lua_upvalueindex(kFolder));
    for (;;) {
        while (*templates == *LUA_PATHSEP) ++templates;
        if (*templates == '\0') break;
        const char* end = std::strchr(templates, *LUA_PATHSEP);
        if (end == nullptr) end = templates + std::strlen(templates);
        lua_pushlstring(L, templates, static_cast<std::size_t>(end - templates));
        templates = end;
        const char* candidate = luaL_gsub(L, lua_tostring(L, -1), LUA_PATH_MARK, asPath);
        lua_remove(L, -2);  // 5: the candidate
        Resolved resolved;
        Resolve(folder, candidate, &resolved);
        if (resolved.place == Place::kInside) {
            std::FILE* probe = std::fopen(resolved.path, "r");
            if (probe != nullptr) {
                std::fclose(probe);
                switch (LoadTextFile(L, resolved.path, candidate)) {
                    case Loaded::kChunk:
                        return 1;
                    case Loaded::kBinary:
                        return luaL_error(L, "require: '%s' is a binary chunk, not available in safe mode",
                                          candidate);
                    case Loaded::kFailed:
                        return luaL_error(L, "error loading module " LUA_QS " from file " LUA_QS ":\n\t%s",
                                          module, candidate, lua_tostring(L, -1));
                }
            }
            lua_pushfstring(L, "\n\tno file " LUA_QS, candidate);
        } else if (resolved.place == Place::kMissing) {
            lua_pushfstring(L, "\n\tno file " LUA_QS, candidate);
        } else {
            lua_pushfstring(L, "\n\t" LUA_QS " is outside the script's folder", candidate);
        }
        lua_remove(L, -2);
        lua_concat(L, 2);
    }
    return 1;
}

// Takes the place of the C loaders of require.
int NoCModules(lua_State* L) {
    lua_pushliteral(L, "\n\tC modules are not available in safe mode");
    return 1;
}

// ---- The io and os libraries -----------------------------------------------

int SafeOpen(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    std::size_t modeLength = 0;
    const char* mode = luaL_optlstring(L, 2, "r", &modeLength);
    const bool reading = (modeLength == 1 && mode[0] == 'r') || (modeLength == 2 && std::strcmp(mode, "rb") == 0);
    if (!reading) luaL_error(L, "io.open: '%s' may only be opened for reading in safe mode", name);
    lua_settop(L, 2);
    if (const int error = ResolveForReading(L, "io.open", 1)) {
        lua_pushnil(L);
        lua_pushfstring(L, "%s: %s", name, std::strerror(error));
        lua_pushinteger(L, error);
        return 3;
    }
    lua_pushvalue(L, lua_upvalueindex(kOriginal));
    lua_insert(L, 3);
    lua_pushvalue(L, 2);
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L) - 2;
}

// io.lines and io.input: a name is a file to read; anything else goes
// through unchanged.
int OpenForReadingThen(lua_State* L, const char* what) {
    if (lua_type(L, 1) != LUA_TSTRING && lua_type(L, 1) != LUA_TNUMBER) return CallOriginal(L);
    const char* name = lua_tostring(L, 1);
    lua_settop(L, 1);
    if (const int error = ResolveForReading(L, what, 1)) return FileError(L, 1, name, error);
    lua_pushvalue(L, lua_upvalueindex(kOriginal));
    lua_insert(L, 2);
    lua_call(L, 1, LUA_MULTRET);
    return lua_gettop(L) - 1;
}

int SafeLines(lua_State* L) { return OpenForReadingThen(L, "io.lines"); }
int SafeInput(lua_State* L) { return OpenForReadingThen(L, "io.input"); }

int SafeOutput(lua_State* L) {
    if (lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER)
        luaL_error(L, "io.output: '%s' cannot be opened for writing in safe mode", lua_tostring(L, 1));
    return CallOriginal(L);
}

// file:seek on the process's own standard files would move the offset that
// the program and whoever shares the file (a log, an input) rely on.
int SafeSeek(lua_State* L) {
    auto* file = static_cast<std::FILE**>(luaL_checkudata(L, 1, LUA_FILEHANDLE));
    if (*file == stdin || *file == stdout || *file == stderr)
        luaL_error(L, "seek on a standard file is not available in safe mode");
    return CallOriginal(L);
}

// Lua 5.1's conversion of os.exit's argument on this platform: cut toward
// zero to 64 bits (anything beyond, and NaN, becomes -2^63), then the low 32 bits.
int ExitCode(double value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(TruncateToInt64(value)));
}

// os.exit ends the run, not the process: the code goes to the registry and
// the call raises an error. The first code stays.
int SafeExit(lua_State* L) {
    int code = lua_isnoneornil(L, 1) ? EXIT_SUCCESS : ExitCode(luaL_checknumber(L, 1));
    if (!ExitRequested(L, &code)) {
        lua_pushlightuserdata(L, const_cast<char*>(&kExitKey));
        lua_pushinteger(L, code);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pushfstring(L, "os.exit(%d)", code);
    return lua_error(L);
}

// The locale belongs to the whole process: it may be read, not changed.
int SafeSetlocale(lua_State* L) {
    if (!lua_isnoneornil(L, 1)) luaL_error(L, "os.setlocale: changing the locale is not available in safe mode");
    return CallOriginal(L);
}

// ---- The string library ----------------------------------------------------

// Pattern items that make the matcher recurse: captures and repetitions.
int PatternNesting(const char* pattern, std::size_t length) {
    int nesting = 0;
    for (std::size_t i = 0; i < length; ++i) {
        switch (pattern[i]) {
            case '%': ++i; break;
            case '(': case ')': case '?': case '*': case '+': case '-': ++nesting; break;
            default: break;
        }
    }
    return nesting;
}

// string.find, match, gmatch and gsub. Upvalues: the original, its name,
// whether a true fourth argument asks for a plain search.
int SafeMatcher(lua_State* L) {
    luaL_checkstring(L, 1);
    std::size_t length = 0;
    const char* pattern = luaL_checklstring(L, 2, &length);
    const bool plain = lua_toboolean(L, lua_upvalueindex(3)) && lua_toboolean(L, 4);
    if (!plain && PatternNesting(pattern, length) > kMaxPatternNesting)
        luaL_error(L, "%s: the pattern has more than %d captures and repetitions, too many for safe mode",
                   lua_tostring(L, lua_upvalueindex(2)), kMaxPatternNesting);
    return CallOriginal(L);
}

// ---- The debug library -----------------------------------------------------

int RefuseDebug(lua_State* L) {
    if (lua_type(L, 2) == LUA_TSTRING)
        return luaL_error(L, "debug.%s is not available in safe mode", lua_tostring(L, 2));
    return luaL_error(L, "debug is not available in safe mode");
}

// ---- Putting it in place ---------------------------------------------------

// The library table registered under `name`, pushed; false (nothing pushed)
// when it was not opened.
bool PushLibrary(lua_State* L, const char* name) {
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
    if (lua_istable(L, -1)) return true;
    lua_pop(L, 1);
    return false;
}

void RefuseField(lua_State* L, int table, const char* library, const char* field) {
    lua_pushfstring(L, "%s.%s", library, field);
    lua_pushcclosure(L, Refuse, 1);
    lua_setfield(L, table, field);
}

// table[field] becomes `wrapper`, with the original as its first upvalue and
// the `extra` values on the stack's top after it.
void WrapField(lua_State* L, int table, const char* field, lua_CFunction wrapper, int extra = 0) {
    lua_getfield(L, table, field);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1 + extra);
        return;
    }
    lua_insert(L, -1 - extra);
    lua_pushcclosure(L, wrapper, 1 + extra);
    lua_setfield(L, table, field);
}

// The same, with the folder as the second upvalue.
void WrapFileField(lua_State* L, int table, const char* field, lua_CFunction wrapper, const char* folder) {
    lua_pushstring(L, folder);
    WrapField(L, table, field, wrapper, 1);
}

void SecureBase(lua_State* L, const char* folder) {
    const int globals = LUA_GLOBALSINDEX;
    WrapField(L, globals, "loadstring", SafeLoadstring);
    lua_pushcfunction(L, SafeLoad);
    lua_setfield(L, globals, "load");
    WrapFileField(L, globals, "loadfile", SafeLoadfile, folder);
    WrapFileField(L, globals, "dofile", SafeDofile, folder);
}

void SecurePackage(lua_State* L, const char* folder) {
    if (!PushLibrary(L, LUA_LOADLIBNAME)) return;
    const int package = lua_gettop(L);
    RefuseField(L, package, "package", "loadlib");
    lua_pushliteral(L, "");
    lua_setfield(L, package, "cpath");
    if (*folder != '\0')
        lua_pushfstring(L, "%s/?.lua;%s/?/init.lua", folder, folder);
    else
        lua_pushliteral(L, "");
    lua_setfield(L, package, "path");

    // The loaders table is also what require finds through its environment,
    // the package table: changed in place, the C loaders are gone for it too.
    lua_getfield(L, package, "loaders");
    if (lua_istable(L, -1)) {
        const int loaders = lua_gettop(L);
        lua_pushvalue(L, package);
        lua_pushstring(L, folder);
        lua_pushcclosure(L, LoadModule, 2);
        lua_rawseti(L, loaders, 2);
        lua_pushcfunction(L, NoCModules);
        lua_rawseti(L, loaders, 3);
        for (int i = static_cast<int>(lua_objlen(L, loaders)); i > 3; --i) {
            lua_pushnil(L);
            lua_rawseti(L, loaders, i);
        }
    }
    lua_settop(L, package - 1);
}

void SecureIo(lua_State* L, const char* folder) {
    if (!PushLibrary(L, LUA_IOLIBNAME)) return;
    const int io = lua_gettop(L);
    RefuseField(L, io, "io", "popen");
    RefuseField(L, io, "io", "tmpfile");
    WrapFileField(L, io, "open", SafeOpen, folder);
    WrapFileField(L, io, "lines", SafeLines, folder);
    WrapFileField(L, io, "input", SafeInput, folder);
    WrapField(L, io, "output", SafeOutput);
    luaL_getmetatable(L, LUA_FILEHANDLE);
    if (lua_istable(L, -1)) WrapField(L, lua_gettop(L), "seek", SafeSeek);
    lua_settop(L, io - 1);
}

void SecureOs(lua_State* L) {
    if (!PushLibrary(L, LUA_OSLIBNAME)) return;
    const int os = lua_gettop(L);
    for (const char* field : {"execute", "remove", "rename", "tmpname", "getenv"})
        RefuseField(L, os, "os", field);
    lua_pushcfunction(L, SafeExit);
    lua_setfield(L, os, "exit");
    WrapField(L, os, "setlocale", SafeSetlocale);
    lua_pop(L, 1);
}

void SecureString(lua_State* L) {
    // The same table is the __index of every string's metatable.
    if (!PushLibrary(L, LUA_STRLIBNAME)) return;
    const int string = lua_gettop(L);
    RefuseField(L, string, "string", "dump");
    for (const char* field : {"find", "match", "gmatch", "gsub"}) {
        lua_pushfstring(L, "string.%s", field);
        lua_pushboolean(L, std::strcmp(field, "find") == 0);
        WrapField(L, string, field, SafeMatcher, 2);
    }
    lua_pop(L, 1);
}

// debug, for the script and for require, becomes a table that refuses every
// access by name.
void RemoveDebug(lua_State* L) {
    lua_newtable(L);
    lua_createtable(L, 0, 3);
    lua_pushcfunction(L, RefuseDebug);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, RefuseDebug);
    lua_setfield(L, -2, "__newindex");
    lua_pushboolean(L, 0);
    lua_setfield(L, -2, "__metatable");
    lua_setmetatable(L, -2);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, LUA_DBLIBNAME);
    lua_pop(L, 1);
    lua_setglobal(L, LUA_DBLIBNAME);
}

// The script's folder, absolute and without links; "" when it cannot be resolved.
void ScriptFolder(const char* scriptPath, char (&folder)[PATH_MAX]) {
    folder[0] = '\0';
    try {
        const std::string path = scriptPath != nullptr ? scriptPath : "";
        const std::size_t slash = path.rfind('/');
        const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        if (realpath(directory.c_str(), folder) == nullptr) folder[0] = '\0';
    } catch (...) {
        folder[0] = '\0';
    }
}

}  // namespace

// Runs unprotected, like the opening of the libraries: an error here (only
// running out of memory) ends the process rather than leave a half-safe state.
void ApplySafeMode(lua_State* L, const char* scriptPath) {
    char folder[PATH_MAX];
    ScriptFolder(scriptPath, folder);
    SecureBase(L, folder);
    SecurePackage(L, folder);
    SecureIo(L, folder);
    SecureOs(L);
    SecureString(L);
    RemoveDebug(L);
}

void EndRunOnExit(lua_State* L) {
    if (!PushLibrary(L, LUA_OSLIBNAME)) return;
    lua_pushcfunction(L, SafeExit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);
}

bool ExitRequested(lua_State* L, int* code) {
    lua_pushlightuserdata(L, const_cast<char*>(&kExitKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    const bool requested = lua_type(L, -1) == LUA_TNUMBER;
    if (requested && code != nullptr) *code = static_cast<int>(lua_tointeger(L, -1));
    lua_pop(L, 1);
    return requested;
}

}  // namespace engine
