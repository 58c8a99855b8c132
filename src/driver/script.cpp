#include "driver/script.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// How a script file begins: with a UTF-8 byte-order mark or not, and with
// which byte its chunk begins, after the mark and a first line that starts
// with '#' (EOF when there is none).
struct Beginning {
    bool byteOrderMark = false;
    int chunkByte = EOF;
};

Beginning ReadBeginning(const char* path) {
    Beginning beginning;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return beginning;
    char start[3] = {};
    if (std::fread(start, 1, 3, file) == 3 && std::memcmp(start, kByteOrderMark, 3) == 0)
        beginning.byteOrderMark = true;
    else
        std::rewind(file);
    int c = std::getc(file);
    if (c == '#') {
        while ((c = std::getc(file)) != EOF && c != '\n') {
        }
        if (c == '\n') c = std::getc(file);
    }
    std::fclose(file);
    beginning.chunkByte = c;
    return beginning;
}

// The rest of the file after the mark, loaded the way luaL_loadfile loads a
// whole file: a first line starting with '#' is left out but still counts,
// so line numbers stay right.
int LoadAfterByteOrderMark(lua_State* L, const char* path) {
    std::string source;
    std::FILE* file = std::fopen(path, "rb");
    bool readable = file != nullptr;
    if (readable) {
        char buffer[8192];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            source.append(buffer, got);
        readable = std::ferror(file) == 0;
        std::fclose(file);
    }
    if (!readable) {
        lua_pushfstring(L, "cannot read %s: %s", path, std::strerror(errno));
        return LUA_ERRFILE;
    }
    source.erase(0, 3);
    if (!source.empty() && source[0] == '#') source.erase(0, source.find('\n'));
    const std::string chunkName = std::string("@") + path;
    return luaL_loadbuffer(L, source.data(), source.size(), chunkName.c_str());
}

}  // namespace

bool CanOpenScript(const char* path) {
    std::FILE* file = std::fopen(path, "r");
    if (file == nullptr) return false;
    std::fclose(file);
    struct stat info {};
    if (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    return true;
}

int LoadScript(lua_State* L, const char* path, bool textOnly) {
    const Beginning beginning = ReadBeginning(path);
    if (textOnly && beginning.chunkByte == LUA_SIGNATURE[0]) {
        lua_pushfstring(L, "%s: binary chunks are not available in safe mode", path);
        return LUA_ERRSYNTAX;
    }
    if (beginning.byteOrderMark) return LoadAfterByteOrderMark(L, path);
    return luaL_loadfile(L, path);
}

int RunScript(lua_State* L, const char* path) {
    int status = LoadScript(L, path);
    if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, 0);
    return status;
}

const char* ScriptErrorText(lua_State* L) {
    if (lua_type(L, -1) == LUA_TNIL) return nullptr;
    return lua_tolstring(L, -1, nullptr);
}

void ReportScriptError(lua_State* L) {
    if (const char* message = ScriptErrorText(L)) {
        std::fflush(stdout);  // keep the order of the two streams on a shared console
        std::fprintf(stderr, "%s\n", message);
        std::fflush(stderr);
    }
}
