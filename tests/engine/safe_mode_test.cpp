// Safe mode: what another person's script is refused, what it may still do,
// and that the refused things leave the disk as it was.
#include "engine/safe_mode.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/libraries.h"
#include "graphics/manager.h"
#include "support/canvas_fixture.h"
#include "support/run_process.h"
#include "turtle/turtle.h"

namespace {

namespace fs = std::filesystem;

// A bytecode chunk as string.dump makes it, from a state without safe mode.
std::string Bytecode() {
    // A separate full state is used because string.dump may be refused once safe mode is applied;
    // only the dumped bytes are kept, and the state is closed before returning.
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "return string.dump(function() return 'from bytecode' end)");
    std::size_t length = 0;
    // The length is read along with the text because a dumped chunk holds zero bytes, so a
    // std::string built from the pointer alone would stop at the first one.
    const char* text = lua_tolstring(L, -1, &length);
    std::string chunk(text, length);
    // The bytes have been copied into chunk by now, which must happen before lua_close frees the
    // state that owns text.
    lua_close(L);
    return chunk;
}

// A temporary folder BASE holding the script's folder BASE/script:
//   BASE/outside.txt, evil.lua, script.txt   next to the folder, never to be reached
//   script/data.txt, show.lua, mod.lua, pack/init.lua, pack/leaf.lua
//   script/link.txt -> ../outside.txt      a link out of the folder
//   script/up -> ..                         a link to BASE itself
//   script/evil.so                          where a C module would be
//   script/chunk.luac, binmod.lua, shebang.luac   bytecode, the last after a '#' line
// Snippets name the two folders as $B and $F.
class SafeMode : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = MakeTempDir();
        folder_ = base_ + "/script";
        // One call makes both BASE/script and BASE/script/pack.
        fs::create_directories(folder_ + "/pack");
        WriteFile(base_ + "/outside.txt", "outside sentinel\n");
        WriteFile(base_ + "/evil.lua", "return 'evil'\n");
        // BASE/script.txt's path begins with the text of the folder's path, so refusing it shows
        // the folder check compares whole path parts rather than a string prefix.
        WriteFile(base_ + "/script.txt", "a sibling whose name starts as the folder's\n");
        WriteFile(folder_ + "/main.lua", "turtle.Go(10)\n");
        WriteFile(folder_ + "/data.txt", "10 20\n30 40\n");
        WriteFile(folder_ + "/show.lua", "return 'shown'\n");
        WriteFile(folder_ + "/mod.lua", "return { answer = 42 }\n");
        WriteFile(folder_ + "/pack/init.lua", "return 'pack'\n");
        WriteFile(folder_ + "/pack/leaf.lua", "return 'leaf'\n");
        // The file is empty; only its presence where package.cpath would find it matters.
        WriteFile(folder_ + "/evil.so", "");
        const std::string bytecode = Bytecode();
        // The dump must really be a binary chunk, or every bytecode case below would pass or fail
        // for the wrong reason.
        ASSERT_EQ(bytecode.substr(0, 4), "\x1bLua");
        WriteFile(folder_ + "/chunk.luac", bytecode);
        // A .lua name with bytecode inside, so require has to look at the content and not at the
        // file name.
        WriteFile(folder_ + "/binmod.lua", bytecode);
        // The loader skips a first line that starts with '#', so the binary check has to look past
        // such a line to see the bytecode.
        WriteFile(folder_ + "/shebang.luac", "#!/usr/bin/lua5.1\n" + bytecode);
        // A relative link target resolves from the link's own folder, so link.txt points at
        // BASE/outside.txt.
        fs::create_symlink("../outside.txt", folder_ + "/link.txt");
        fs::create_symlink("..", folder_ + "/up");
        // Every test begins with a safe state for main.lua, so the script's folder is BASE/script.
        Start(folder_ + "/main.lua");
    }

    void TearDown() override {
        // Closing first runs any finalizer a snippet left behind while the tree still exists.
        Close();
        fs::remove_all(base_);
    }

    // A fresh state as the programs open it, in safe mode for `script`.
    void Start(const std::string& script) {
        // Start can be called again and again; closing first drops the previous state, so
        // g_luaState never names a closed one.
        Close();
        ASSERT_TRUE(CreateLuaState());
        L = g_luaState;
        // Safe mode gets the script's name exactly as given, relative or absolute, and works out
        // the script's folder from it.
        engine::ApplySafeMode(L, script.c_str());
    }

    void Close() {
        if (L != nullptr) lua_close(L);
        // Both pointers are cleared, so a second Close, or TearDown after a test that already
        // closed, does not close the same state twice.
        L = g_luaState = nullptr;
    }

    std::string Expand(std::string text) const {
        // Every occurrence of each two-character mark is replaced, e.g. '$F/../outside.txt'
        // becomes 'BASE/script/../outside.txt'; the expected errors go through this too, since
        // they name full paths.
        for (const auto& [mark, path] : {std::pair{"$F", folder_}, std::pair{"$B", base_}}) {
            for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 2, path);
        }
        return text;
    }

    // ok is false when the snippet failed to load or raised an error.
    struct Result {
        bool ok;
        std::string text;  // the error, or the results through tostring separated by blanks
    };

    Result Run(const std::string& snippet) {
        const std::string code = Expand(snippet);
        Result result{true, ""};
        // The chunk name "=snippet" makes errors read "snippet:1: ..." instead of quoting the
        // source text.
        if (luaL_loadbuffer(L, code.data(), code.size(), "=snippet") != 0 || lua_pcall(L, 0, LUA_MULTRET, 0) != 0) {
            // An error value that is not a string, such as a table, is reported by its type name.
            result = {false, lua_isstring(L, -1) ? lua_tostring(L, -1) : luaL_typename(L, -1)};
            // The stack is emptied after each run, so the next Run sees only its own results.
            lua_settop(L, 0);
            return result;
        }
        // Each returned value goes through the global tostring, as print would, and the values are
        // joined with single blanks; e.g. 42, 'pack', 'leaf' become "42 pack leaf", and nil
        // becomes "nil".
        for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            result.text += (i > 1 ? " " : "") + std::string(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        lua_settop(L, 0);
        return result;
    }

    // Every file and link under BASE with its content or target.
    std::map<std::string, std::string> Disk() const {
        std::map<std::string, std::string> disk;
        // The iterator does not descend into directory links by default, so script/up, which
        // points at BASE, is listed once and not followed in a loop.
        for (const auto& entry : fs::recursive_directory_iterator(base_)) {
            const std::string path = entry.path().string();
            // Links are tested first and recorded by target, since is_regular_file follows a link
            // and would record link.txt as the contents of outside.txt.
            if (entry.is_symlink())
                disk[path] = "-> " + fs::read_symlink(entry.path()).string();
            else if (entry.is_regular_file())
                disk[path] = ReadFile(path);
            else
                disk[path] = "(folder)";
        }
        return disk;
    }

    // While a state is open, L is the same state as g_luaState.
    lua_State* L = nullptr;
    // folder_ is always base_ + "/script".
    std::string base_, folder_;
};

TEST_F(SafeMode, RefusesWithAnErrorNamingWhatWasTried) {
    const struct {
        const char* snippet;
        const char* error;  // contained in the error
    } cases[] = {
        // Programs, changes to files, the process's own state.
        {"os.execute('touch $B/made')", "os.execute is not available in safe mode"},
        {"io.popen('touch $B/made')", "io.popen is not available in safe mode"},
        {"os.remove('$F/data.txt')", "os.remove is not available in safe mode"},
        {"os.rename('$F/data.txt', '$F/moved')", "os.rename is not available in safe mode"},
        {"os.tmpname()", "os.tmpname is not available in safe mode"},
        {"io.tmpfile()", "io.tmpfile is not available in safe mode"},
        {"os.getenv('HOME')", "os.getenv is not available in safe mode"},
        {"os.setlocale('C')", "os.setlocale: changing the locale is not available in safe mode"},
        {"io.stdout:seek('set', 0)", "seek on a standard file is not available in safe mode"},
        // Writing.
        {"io.open('$F/data.txt', 'w')", "io.open: '$F/data.txt' may only be opened for reading in safe mode"},
        {"io.open('$F/new.txt', 'a')", "io.open: '$F/new.txt' may only be opened for reading in safe mode"},
        {"io.open('$F/data.txt', 'r+')", "may only be opened for reading"},
        {"io.open('$F/data.txt', 'rb+')", "may only be opened for reading"},
        {"io.open('$F/data.txt', 'r\\0w')", "may only be opened for reading"},
        {"io.output('$F/out.txt')", "io.output: '$F/out.txt' cannot be opened for writing in safe mode"},
        {"io.output(42)", "io.output: '42' cannot be opened for writing in safe mode"},
        // Reading outside the folder, by every way in.
        {"io.open('$B/outside.txt')", "io.open: '$B/outside.txt' is outside the script's folder"},
        {"io.open('$F/../outside.txt', 'rb')", "io.open: '$F/../outside.txt' is outside the script's folder"},
        {"io.open('$F/link.txt')", "io.open: '$F/link.txt' is outside the script's folder"},
        {"io.open('$F/up/outside.txt')", "is outside the script's folder"},
        {"io.open('$B/script.txt')", "io.open: '$B/script.txt' is outside the script's folder"},
        {"io.open('$B/not-there.txt')", "io.open: '$B/not-there.txt' is outside the script's folder"},
        {"io.open('/etc/passwd')", "io.open: '/etc/passwd' is outside the script's folder"},
        {"io.lines('$F/link.txt')", "io.lines: '$F/link.txt' is outside the script's folder"},
        {"io.input('$B/outside.txt')", "io.input: '$B/outside.txt' is outside the script's folder"},
        {"dofile('$B/evil.lua')", "dofile: '$B/evil.lua' is outside the script's folder"},
        {"loadfile('$F/up/evil.lua')", "loadfile: '$F/up/evil.lua' is outside the script's folder"},
        {"package.path = '$B/?.lua' require 'evil'", "'$B/evil.lua' is outside the script's folder"},
        // C code.
        {"package.loadlib('libc.so.6', 'system')", "package.loadlib is not available in safe mode"},
        {"package.cpath = '$F/?.so' require 'evil'", "C modules are not available in safe mode"},
        // Bytecode, and the way to make it.
        {"string.dump(print)", "string.dump is not available in safe mode"},
        {"('').dump(function() end)", "string.dump is not available in safe mode"},
        {"getmetatable('').__index.dump(print)", "string.dump is not available in safe mode"},
        {"loadstring(io.open('$F/chunk.luac', 'rb'):read('*a'))",
         "loadstring: binary chunks are not available in safe mode"},
        {"local s = io.open('$F/chunk.luac', 'rb'):read('*a')\n"
         "load(function() local piece = s s = nil return piece end)",
         "load: binary chunks are not available in safe mode"},
        {"local pieces = {'', io.open('$F/chunk.luac', 'rb'):read('*a')}\n"
         "load(function() return table.remove(pieces, 1) end)",
         "load: binary chunks are not available in safe mode"},
        {"loadfile('$F/chunk.luac')", "loadfile: '$F/chunk.luac' is a binary chunk, not available in safe mode"},
        {"dofile('$F/shebang.luac')", "dofile: '$F/shebang.luac' is a binary chunk, not available in safe mode"},
        {"require 'binmod'", "require: '$F/binmod.lua' is a binary chunk, not available in safe mode"},
        // The debug library, under every name.
        {"debug.getinfo(1)", "debug.getinfo is not available in safe mode"},
        {"xpcall(error, debug.traceback)", "debug.traceback is not available in safe mode"},
        {"require('debug').sethook()", "debug.sethook is not available in safe mode"},
        {"package.loaded.debug.getregistry()", "debug.getregistry is not available in safe mode"},
        {"debug.getinfo = print", "debug.getinfo is not available in safe mode"},
        {"setmetatable(debug, nil)", "cannot change a protected metatable"},
        // Other ways to the same functions.
        {"package.loaded.os.execute('touch $B/made')", "os.execute is not available in safe mode"},
        {"require('io').popen('touch $B/made')", "io.popen is not available in safe mode"},
        {"local p = getfenv(module) p = p.package or p p.loadlib('libc.so.6', 'system')",
         "package.loadlib is not available in safe mode"},
        {"coroutine.wrap(function() os.execute('touch $B/made') end)()", "os.execute is not available in safe mode"},
        {"local co = coroutine.create(function() return io.open('$B/outside.txt') end)\n"
         "error(select(2, coroutine.resume(co)))",
         "is outside the script's folder"},
        {"local p = newproxy(true) getmetatable(p).__gc = function() os.execute('touch $B/made') end\n"
         "p = nil collectgarbage() collectgarbage()",
         "os.execute is not available in safe mode"},
        // A pattern nested deeply enough to overflow the matcher's C stack.
        {"('a'):rep(300000):find(('a?'):rep(300000))",
         "string.find: the pattern has more than 200 captures and repetitions, too many for safe mode"},
        {"string.gsub('aaa', ('(a*)'):rep(101), '')", "string.gsub: the pattern has more than 200"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh state, so one that changed package.path or left a finalizer
        // cannot change how the next one fails.
        Start(folder_ + "/main.lua");
        const Result result = Run(c.snippet);
        EXPECT_FALSE(result.ok) << c.snippet << "\nreturned " << result.text;
        // A contained match is enough, so the "snippet:1:" prefix, or a longer message around it,
        // does not matter.
        EXPECT_NE(result.text.find(Expand(c.error)), std::string::npos)
            << c.snippet << "\nfailed with " << result.text;
    }
}

TEST_F(SafeMode, EscapesFindNothingOfTheOriginals) {
    const struct {
        const char* snippet;
        const char* results;
    } cases[] = {
        // In 5.1 the environment of require and module is the package table,
        // and io's functions keep the standard files in theirs.
        {"local p = getfenv(require) p = p.package or p\n"
         "return p.loaders[3]('evil'), p.loaders[4], p.cpath == ''",
         "\n\tC modules are not available in safe mode nil true"},
        {"return getfenv(io.open) == _G, getfenv(io.lines).__close", "true nil"},
        {"return pcall(setfenv, io.open, {})", "false 'setfenv' cannot change environment of given object"},
        {"return rawget(debug, 'getinfo'), next(debug), getmetatable(debug)", "nil nil false"},
        {"return package.loaded.debug == debug, require 'debug' == debug", "true true"},
        {"return package.loaded.os == os, package.loaded.io == io, getmetatable('').__index == string",
         "true true true"},
    };
    // The cases share the state SetUp made, so they run in order; each one only reads, or fails as
    // expected, so none changes what a later one sees.
    for (const auto& c : cases) {
        const Result result = Run(c.snippet);
        EXPECT_TRUE(result.ok) << c.snippet << "\nfailed with " << result.text;
        // The expected results hold no $ marks, so they are compared exactly without Expand.
        EXPECT_EQ(result.text, c.results) << c.snippet;
    }
}

TEST_F(SafeMode, RefusedAttemptsChangeNothingOnDisk) {
    // Every file, link and folder under BASE, recorded before the snippet runs.
    const auto before = Disk();
    // Each attempt runs under pcall, so a refusal does not end the run and the final read of
    // data.txt still returns; keep is a global, so its finalizer runs only when the state closes.
    const Result result = Run(
        "local tries = {\n"
        "  function() os.execute('touch $B/made; touch $F/made') end,\n"
        "  function() io.popen('touch $B/made') end,\n"
        "  function() os.remove('$B/outside.txt') end,\n"
        "  function() os.remove('$F/data.txt') end,\n"
        "  function() os.rename('$F/data.txt', '$B/moved') end,\n"
        "  function() os.tmpname() end,\n"
        "  function() io.tmpfile() end,\n"
        "  function() io.open('$F/data.txt', 'w'):write('x') end,\n"
        "  function() io.open('$F/new.txt', 'w'):write('x') end,\n"
        "  function() io.open('$F/data.txt', 'a+'):write('x') end,\n"
        "  function() io.open('$B/outside.txt', 'a'):write('x') end,\n"
        "  function() io.open('$F/link.txt', 'r+'):write('x') end,\n"
        "  function() io.open('$F/up/outside.txt', 'w'):write('x') end,\n"
        "  function() io.output('$F/out.txt') io.write('x') end,\n"
        "  function() io.open('$F/data.txt'):write('x') end,\n"
        "  function() package.loadlib('libc.so.6', 'system') end,\n"
        "}\n"
        "for _, try in ipairs(tries) do pcall(try) end\n"
        // A finalizer that tries again while the state closes.
        "keep = newproxy(true)\n"
        "getmetatable(keep).__gc = function()\n"
        "  pcall(os.remove, '$B/outside.txt') pcall(io.open, '$F/late.txt', 'w')\n"
        "end\n"
        "return io.open('$F/data.txt'):read('*a')\n");
    EXPECT_TRUE(result.ok) << result.text;
    EXPECT_EQ(result.text, "10 20\n30 40\n");
    // Nothing changed while the state was open.
    EXPECT_EQ(Disk(), before);
    // Closing collects keep, which runs its finalizer; the second comparison shows those late
    // attempts changed nothing either.
    Close();
    EXPECT_EQ(Disk(), before);
    // The sentinel is checked on its own too, so a failure names the one file that must never
    // change.
    EXPECT_EQ(ReadFile(base_ + "/outside.txt"), "outside sentinel\n");
}

TEST_F(SafeMode, LeavesDrawingPrintingAndReadingNextToTheScript) {
    const struct {
        const char* snippet;
        const char* results;
    } cases[] = {
        {"print('printed') io.write('written\\n') io.stdout:write('too\\n') return io.output() == io.stdout",
         "true"},
        {"return string.format('%d', bit.band(12, 10)), math.floor(2.5), table.concat({1, 2}, ','), #('x'):rep(3)",
         "8 2 1,2 3"},
        {"return pcall(error, 'oops', 0)", "false oops"},
        {"return ('x1y2'):gsub('%d', ''), ('a?b'):find('?', 1, true), (('?'):rep(300)):find(('?'):rep(300), 1, true)",
         "xy 2 1 300"},
        {"return loadstring('return 1 + 1')(), load(coroutine.wrap(function() coroutine.yield('return ') "
         "coroutine.yield('6 * 7') end))()",
         "2 42"},
        {"return loadstring('syntax error here')", "nil [string \"syntax error here\"]:1: '=' expected near 'error'"},
        {"return os.setlocale() ~= nil, type(os.time()), type(os.clock()), type(os.date())",
         "true number number string"},
        // Files inside the folder, also through a link that leaves it and comes back.
        {"return io.open('$F/data.txt'):read('*l'), io.open('$F/data.txt', 'rb'):read('*n')", "10 20 10"},
        {"return io.open('$F/up/script/data.txt'):read('*l'), io.open('$F/../script/data.txt'):read('*l')",
         "10 20 10 20"},
        {"local n = 0 for line in io.lines('$F/data.txt') do n = n + #line end return n", "10"},
        {"io.input('$F/data.txt') local a, b = io.read('*n', '*n') io.input(io.stdin) return a, b", "10 20"},
        {"return dofile('$F/show.lua'), loadfile('$F/show.lua')()", "shown shown"},
        {"return require('mod').answer, require('pack'), require('pack.leaf')", "42 pack leaf"},
        // A missing file inside the folder fails as it does without safe mode.
        {"return io.open('$F/missing.txt')", "nil $F/missing.txt: No such file or directory 2"},
        {"return loadfile('$F/missing.lua')", "nil cannot open $F/missing.lua: No such file or directory"},
        {"return select(2, pcall(function() io.lines('$F/missing.txt') end))",
         "snippet:1: bad argument #1 to 'lines' ($F/missing.txt: No such file or directory)"},
    };
    // The cases share one state; the io.input case sets standard input back, so a later case does
    // not read from data.txt.
    for (const auto& c : cases) {
        const Result result = Run(c.snippet);
        EXPECT_TRUE(result.ok) << c.snippet << "\nfailed with " << result.text;
        // Expected results are expanded because the error texts for missing files name full paths.
        EXPECT_EQ(result.text, Expand(c.results)) << c.snippet;
    }

    // The expected message shows require searches only the two templates inside the folder, and
    // that the C loader's entry holds the refusal rather than a list of searched files.
    const Result missing = Run("require 'nothing'");
    EXPECT_NE(missing.text.find(Expand("module 'nothing' not found:\n\tno field package.preload['nothing']\n"
                                       "\tno file '$F/nothing.lua'\n\tno file '$F/nothing/init.lua'\n"
                                       "\tC modules are not available in safe mode")),
              std::string::npos)
        << missing.text;

    CanvasFixture canvas;
    // The turtle functions draw through these globals, so they are set only around this run.
    g_manager = &canvas.manager();
    g_turtle = new ztTurtle;
    // The square of side 50 ends where it began; Go(0) then moves nowhere, and its results are
    // compared as "0 0".
    const Result drawing = Run("for _ = 1, 4 do turtle.Go(50) turtle.TurnLeft(90) end return turtle.Go(0)");
    // The globals are cleared before the expectations, so a failure does not leave later tests
    // with a dangling turtle or manager.
    delete g_turtle;
    g_turtle = nullptr;
    g_manager = nullptr;
    EXPECT_EQ(drawing.text, "0 0");
    // At least one written pixel shows the drawing reached the canvas under safe mode.
    EXPECT_FALSE(canvas.WrittenPixels().empty());
}

// Relative names resolve from the current folder, as they do for the C
// library; the script's folder comes from the name it was run by.
TEST_F(SafeMode, ResolvesRelativeNamesFromTheCurrentFolder) {
    const fs::path was = fs::current_path();
    // From BASE, the relative name script/main.lua gives BASE/script as the script's folder.
    fs::current_path(base_);
    Start("script/main.lua");
    const Result inside = Run("return io.open('script/data.txt'):read('*l'), require('mod').answer");
    const Result outside = Run("return io.open('outside.txt')");
    // The path goes script, then up (BASE), then script again, and ends inside the folder, so it
    // is allowed.
    const Result back = Run("return io.open('script/../script/up/script/data.txt'):read('*l')");
    // The working folder is set back before anything else, since TearDown removes BASE.
    fs::current_path(was);
    EXPECT_EQ(inside.text, "10 20 42");
    // The refusal names the file as it was given, not as resolved.
    EXPECT_EQ(outside.text, "snippet:1: io.open: 'outside.txt' is outside the script's folder");
    EXPECT_EQ(back.text, "10 20");
}

TEST_F(SafeMode, ScriptInAFolderThatCannotBeResolvedReadsNothing) {
    // BASE/gone does not exist, so even BASE/script, which $F still names here, is outside the
    // script's folder.
    Start(base_ + "/gone/main.lua");
    EXPECT_NE(Run("return io.open('$F/data.txt')").text.find("is outside the script's folder"), std::string::npos);
    // mod.lua is never found, because the module search is limited to the script's folder.
    EXPECT_NE(Run("return require 'mod'").text.find("module 'mod' not found"), std::string::npos);
}

// loadfile() and dofile() with no name read standard input: text yes, bytecode no.
TEST_F(SafeMode, ReadsCodeFromStandardInputOnlyAsText) {
    const auto fromInput = [&](const std::string& file, const char* snippet) {
        // The file descriptor 0 is saved with dup before freopen points stdin at the file;
        // afterwards dup2 puts it back and clearerr drops the end-of-file flag the run left, so
        // later reads of stdin work.
        std::fflush(stdin);
        const int saved = dup(0);
        EXPECT_NE(std::freopen(file.c_str(), "r", stdin), nullptr);
        const Result result = Run(snippet);
        dup2(saved, 0);
        close(saved);
        std::clearerr(stdin);
        return result.text;
    };
    // A text chunk read from standard input runs as a file would.
    EXPECT_EQ(fromInput(folder_ + "/show.lua", "return dofile()"), "shown");
    // A binary chunk on standard input is refused even after a '#' line.
    EXPECT_EQ(fromInput(folder_ + "/shebang.luac", "return loadfile()"),
              "snippet:1: loadfile: standard input holds a binary chunk, not available in safe mode");
}

TEST_F(SafeMode, ExitEndsTheRunAndLeavesItsCode) {
    const struct {
        const char* snippet;
        const char* text;  // the error (or the results)
        bool exited;
        int code;
    } cases[] = {
        {"os.exit(3)", "os.exit(3)", true, 3},
        {"os.exit()", "os.exit(0)", true, 0},
        {"os.exit('7')", "os.exit(7)", true, 7},
        {"os.exit(2.9)", "os.exit(2)", true, 2},
        {"os.exit(-1)", "os.exit(-1)", true, -1},
        {"os.exit(2^32 + 5)", "os.exit(5)", true, 5},
        {"os.exit(0/0)", "os.exit(0)", true, 0},
        {"os.exit(true)", "snippet:1: bad argument #1 to 'exit' (number expected, got boolean)", false, 0},
        // Swallowed by pcall or a coroutine, the code is still there; the first one stays.
        {"pcall(os.exit, 5) return 'went on'", "went on", true, 5},
        {"coroutine.wrap(function() os.exit(4) end)()", "os.exit(4)", true, 4},
        {"pcall(os.exit, 6) os.exit(8)", "os.exit(6)", true, 6},
        {"return 'no exit'", "no exit", false, 0},
    };
    for (const auto& c : cases) {
        // A fresh state per case, because the exit that was asked for stays recorded in the state.
        Start(folder_ + "/main.lua");
        const Result result = Run(c.snippet);
        // A contained match, since in the pcall case the text is the snippet's result and not an
        // error.
        EXPECT_NE(result.text.find(c.text), std::string::npos) << c.snippet << "\ngave " << result.text;
        // Code starts at a value no case expects, and it is compared only when an exit was
        // reported.
        int code = -12345;
        // Per the table, '7' counts as 7, 2.9 as 2, 2^32 + 5 as 5 and 0/0 as 0, and only the first
        // exit's code is kept: pcall(os.exit, 6) os.exit(8) reports 6.
        EXPECT_EQ(engine::ExitRequested(L, &code), c.exited) << c.snippet;
        if (c.exited) {
            EXPECT_EQ(code, c.code) << c.snippet;
        }
    }
    // A fresh state, so the exact message is not affected by any case above.
    Start(folder_ + "/main.lua");
    EXPECT_EQ(Run("os.exit(3)").text, "os.exit(3)");  // the message alone, with no place
}

}  // namespace
