#include "engine/engine.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <utility>

#include "driver/libraries.h"
#include "driver/script.h"
#include "engine/safe_mode.h"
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

// What the script writes with print and io.write, collected in memory up
// to a limit (the rest is counted out, so a flood of lines costs nothing),
// and handed to the sink, if there is one, as it comes.
class OutputCapture {
public:
    using Sink = std::function<void(const char*, std::size_t)>;
    OutputCapture(std::size_t limit, Sink sink) : limit_(limit), sink_(std::move(sink)) {
        cookie_io_functions_t functions{};
        functions.write = Write;
        file_ = fopencookie(this, "w", functions);
    }
    ~OutputCapture() {
        if (file_) std::fclose(file_);
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    std::FILE* file() const { return file_; }
    bool cut() const { return cut_; }
    std::string Text() {
        if (file_) std::fflush(file_);
        return text_;
    }

private:
    static ssize_t Write(void* cookie, const char* bytes, std::size_t size) {
        auto* self = static_cast<OutputCapture*>(cookie);
        if (self->sink_) self->sink_(bytes, size);
        const std::size_t room = self->limit_ - std::min(self->limit_, self->text_.size());
        self->text_.append(bytes, std::min(room, size));
        if (size > room) self->cut_ = true;
        return static_cast<ssize_t>(size);
    }

    std::size_t limit_;
    Sink sink_;
    std::string text_;
    bool cut_ = false;
    std::FILE* file_ = nullptr;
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

// What the script's Lua values take, against the limit.
struct MemoryBudget {
    std::size_t used = 0;
    std::size_t limit = 0;
};

// The allocator that Lua's own uses (realloc and free), counting: memory
// taken by one may be given back by the other.
void* LimitedAllocate(void* budgetPointer, void* block, std::size_t oldSize, std::size_t newSize) {
    auto* budget = static_cast<MemoryBudget*>(budgetPointer);
    if (newSize == 0) {
        std::free(block);
        budget->used -= oldSize;
        return nullptr;
    }
    if (newSize > oldSize && budget->used - oldSize + newSize > budget->limit) return nullptr;
    void* resized = std::realloc(block, newSize);
    if (resized != nullptr) budget->used = budget->used - oldSize + newSize;
    return resized;
}

// The time limit and os.exit in safe mode, looked at every so many
// instructions. Once the run is to end, every instruction raises the error
// again, so a script's pcall cannot keep it going.
struct RunLimits {
    bool exitEndsRun = false;
    const std::function<void()>* progress = nullptr;
    double deadline = 0.0;  // on the monotonic clock; 0: none
    double timeoutSeconds = 0.0;
    bool timedOut = false;
    bool exited = false;
    int exitCode = 0;
};

constexpr int kInstructionsBetweenChecks = 1000;
const char kLimitsKey = 0;  // its address is the registry key of the RunLimits

double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void CheckLimits(lua_State* L, lua_Debug*) {
    lua_pushlightuserdata(L, const_cast<char*>(&kLimitsKey));
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* limits = static_cast<RunLimits*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    if (limits == nullptr) return;
    if (limits->progress != nullptr && !limits->timedOut && !limits->exited) (*limits->progress)();
    if (!limits->exited && limits->exitEndsRun) limits->exited = ExitRequested(L, &limits->exitCode);
    if (!limits->timedOut && !limits->exited && limits->deadline > 0.0 && Now() > limits->deadline)
        limits->timedOut = true;
    if (!limits->timedOut && !limits->exited) return;
    lua_sethook(L, CheckLimits, LUA_MASKCOUNT, 1);
    if (limits->exited) luaL_error(L, "os.exit(%d)", limits->exitCode);
    luaL_error(L, "the script ran longer than %f seconds", limits->timeoutSeconds);
}

// The message handler of the run: notes the script's line where the error
// arose, and leaves the error value as it is.
int NoteErrorLine(lua_State* L) {
    auto* line = static_cast<int*>(lua_touserdata(L, lua_upvalueindex(1)));
    const char* script = lua_tostring(L, lua_upvalueindex(2));
    lua_Debug where{};
    for (int level = 0; lua_getstack(L, level, &where); ++level) {
        if (lua_getinfo(L, "Sl", &where) && where.currentline > 0 && where.source[0] == '@' &&
            std::strcmp(where.source + 1, script) == 0) {
            *line = where.currentline;
            break;
        }
    }
    lua_settop(L, 1);
    return 1;
}

// The line of a message that starts with the script's name, as syntax
// errors do: "NAME:LINE: ...".
int LineInMessage(const std::string& message, const std::string& script) {
    if (message.compare(0, script.size(), script) != 0 || message.size() <= script.size() ||
        message[script.size()] != ':')
        return 0;
    int line = 0;
    for (std::size_t i = script.size() + 1; i < message.size() && line < 100000000; ++i) {
        if (message[i] == ':') return line;
        if (message[i] < '0' || message[i] > '9') return 0;
        line = line * 10 + (message[i] - '0');
    }
    return 0;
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
        outcome.ending = Ending::kCannotOpen;
        outcome.exitCode = kExitCannotOpen;
        outcome.error = std::strerror(reason != 0 ? reason : ENOENT);
        outcome.hasError = true;
        return outcome;
    }

    // These outlive the Lua state: its finalizers may print, and it frees
    // its memory through the budget.
    OutputCapture capture(options.captureOutput ? options.outputLimit : 0, options.outputSink);
    MemoryBudget budget;
    RunLimits limits;
    platform::HeadlessWindowSystem windows;
    RunScope scope(windows, providers_->display);

    if (!CreateLuaState()) {
        outcome.ending = Ending::kNoLua;
        outcome.exitCode = kExitNoLua;
        return outcome;
    }
    lua_State* L = g_luaState;
    if (options.memoryLimit > 0) {
        budget.used = static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 +
                      static_cast<std::size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
        budget.limit = options.memoryLimit;
        lua_setallocf(L, LimitedAllocate, &budget);
    }
    if ((options.captureOutput || options.outputSink) && capture.file()) SendOutputTo(L, capture.file());
    if (options.safeMode) ApplySafeMode(L, script);
    const bool exitEndsRun = options.safeMode || options.exitEndsRun;
    if (exitEndsRun && !options.safeMode) EndRunOnExit(L);

    InitGraphics();
    if (g_quit) {
        outcome.ending = Ending::kNoGraphics;
        outcome.exitCode = kExitNoGraphics;
        return outcome;
    }
    hasPicture_ = true;
    if (options.randomSeed != 0) std::srand(options.randomSeed);  // instead of the graphics' clock seed
    std::optional<Tracer> tracer;
    if (options.trace) tracer.emplace(L, options.trace);

    limits.exitEndsRun = exitEndsRun;
    if (options.progress) limits.progress = &options.progress;
    limits.timeoutSeconds = options.timeoutSeconds;
    const double start = Now();
    if (options.timeoutSeconds > 0.0) limits.deadline = start + options.timeoutSeconds;
    if (exitEndsRun || options.timeoutSeconds > 0.0 || options.progress) {
        lua_pushlightuserdata(L, const_cast<char*>(&kLimitsKey));
        lua_pushlightuserdata(L, &limits);
        lua_rawset(L, LUA_REGISTRYINDEX);
        lua_sethook(L, CheckLimits, LUA_MASKCOUNT, kInstructionsBetweenChecks);
    }

    int line = 0;
    lua_pushlightuserdata(L, &line);
    lua_pushstring(L, script);
    lua_pushcclosure(L, NoteErrorLine, 2);
    const int handler = lua_gettop(L);
    int status = LoadScript(L, script, options.safeMode);
    if (status == 0) status = lua_pcall(L, 0, LUA_MULTRET, handler);
    outcome.seconds = Now() - start;
    if (exitEndsRun && !limits.exited) limits.exited = ExitRequested(L, &limits.exitCode);

    if (status != 0) {
        if (const char* text = ScriptErrorText(L)) {
            outcome.error = text;
            outcome.hasError = true;
        }
        outcome.line = line != 0 ? line : LineInMessage(outcome.error, options.script);
        outcome.exitCode = kExitScriptFailed;
        if (limits.exited) {
            outcome.ending = Ending::kExit;
            outcome.exitCode = limits.exitCode;
        } else if (limits.timedOut) {
            outcome.ending = Ending::kTimeout;
        } else if (status == LUA_ERRMEM) {
            outcome.ending = Ending::kOutOfMemory;
        } else {
            outcome.ending = Ending::kError;
        }
    }
    lua_sethook(L, nullptr, 0, 0);
    // What the script drew becomes the texture's content, as before the window appears.
    UnlockCanvas();
    scope.End();
    if (capture.file()) std::fflush(capture.file());  // the sink has it all before Run returns
    if (options.captureOutput) {
        outcome.output = capture.Text();
        outcome.outputCut = capture.cut();
    }
    return outcome;
}

PictureView Engine::Picture() const {
    if (!hasPicture_) return {};
    return providers_->display.TexturePixels();
}

}  // namespace engine
