#include "engine/engine.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/libraries.h"
#include "driver/script.h"
#include "graphics/manager.h"
#include "graphics/window.h"
#include "platform/headless_window.h"
#include "platform/memory_display.h"
#include "turtle/turtle.h"

namespace engine {

std::uint32_t ShownColor(std::uint32_t canvasValue) {
    return platform::BlendOver(canvasValue, 0xFF000000u);
}

struct Engine::Providers {
    platform::MemoryDisplayProvider display;
};

namespace {

// What the script writes with print and io.write, collected in memory.
class OutputCapture {
public:
    OutputCapture() : file_(open_memstream(&data_, &size_)) {}
    ~OutputCapture() {
        if (file_) std::fclose(file_);
        std::free(data_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::FILE* file() const { return file_; }
    std::string Text() {
        if (!file_) return {};
        std::fflush(file_);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* file_;
};

// print, as the base library has it, but into the file of its upvalue.
int PrintTo(lua_State* L) {
    auto* out = static_cast<std::FILE*>(lua_touserdata(L, lua_upvalueindex(1)));
    const int count = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(L, -1);
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        const char* text = lua_tostring(L, -1);
        if (text == nullptr)
            return luaL_error(L, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        if (i > 1) std::fputs("\t", out);
        std::fputs(text, out);
        lua_pop(L, 1);
    }
    std::fputs("\n", out);
    return 0;
}

// The __close of a standard file: it stays open.
int RefuseToClose(lua_State* L) {
    lua_pushnil(L);
    lua_pushliteral(L, "cannot close standard file");
    return 2;
}

// Sends print, io.write and io.stdout to `out` instead of standard output.
void SendOutputTo(lua_State* L, std::FILE* out) {
    lua_pushlightuserdata(L, out);
    lua_pushcclosure(L, PrintTo, 1);
    lua_setglobal(L, "print");

    // A file handle of the io library's own kind, closed as a standard file is.
    auto* handle = static_cast<std::FILE**>(lua_newuserdata(L, sizeof(std::FILE*)));
    *handle = out;
    luaL_getmetatable(L, LUA_FILEHANDLE);
    lua_setmetatable(L, -2);
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, RefuseToClose);
    lua_setfield(L, -2, "__close");
    lua_setfenv(L, -2);

    lua_getglobal(L, LUA_IOLIBNAME);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "stdout");
    lua_getfield(L, -1, "output");
    lua_pushvalue(L, -3);
    lua_call(L, 1, 0);
    lua_pop(L, 2);
}

// The process-wide state of one run: set up as in a fresh process on the
// headless providers, and cleared again at the end of the run.
class RunScope {
public:
    RunScope(platform::WindowSystem& windows, platform::DisplayProvider& display) {
        platform::SetWindowSystem(&windows);
        platform::SetDisplayProvider(&display);
        g_quit = false;
        g_window = nullptr;
        g_instance = nullptr;
        g_adapter = 0;
    }
    ~RunScope() { End(); }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

    void End() {
        if (ended_) return;
        ended_ = true;
        // The turtle and the canvas go first, as at the end of the window's
        // loop: a finalizer that still calls the turtle gets a Lua error.
        TearDownGraphics();
        if (g_luaState) lua_close(g_luaState);
        g_luaState = nullptr;
        g_quit = false;
        g_window = nullptr;
        g_instance = nullptr;
        g_adapter = 0;
        platform::SetWindowSystem(nullptr);
        platform::SetDisplayProvider(nullptr);
    }

private:
    bool ended_ = false;
};

}  // namespace

Engine::Engine() : providers_(std::make_unique<Providers>()) {}
Engine::~Engine() = default;

Outcome Engine::Run(const RunOptions& options) {
    Outcome outcome;
    hasPicture_ = false;
    const char* script = options.script.c_str();

    errno = 0;
    if (!CanOpenScript(script)) {
        const int reason = errno;
        outcome.exitCode = kExitCannotOpen;
        outcome.error = std::strerror(reason != 0 ? reason : ENOENT);
        outcome.hasError = true;
        return outcome;
    }

    OutputCapture capture;  // outlives the Lua state: finalizers may print too
    platform::HeadlessWindowSystem windows;
    RunScope scope(windows, providers_->display);

    if (!CreateLuaState()) {
        outcome.exitCode = kExitNoLua;
        return outcome;
    }
    if (options.captureOutput && capture.file()) SendOutputTo(g_luaState, capture.file());

    InitGraphics();
    if (g_quit) {
        outcome.exitCode = kExitNoGraphics;
        return outcome;
    }
    hasPicture_ = true;

    if (RunScript(g_luaState, script) != 0) {
        outcome.exitCode = kExitScriptFailed;
        if (const char* text = ScriptErrorText(g_luaState)) {
            outcome.error = text;
            outcome.hasError = true;
        }
    }
    // What the script drew becomes the texture's content, as before the window appears.
    UnlockCanvas();
    scope.End();
    if (options.captureOutput) outcome.output = capture.Text();
    return outcome;
}

PictureView Engine::Picture() const {
    if (!hasPicture_) return {};
    return providers_->display.TexturePixels();
}

}  // namespace engine
