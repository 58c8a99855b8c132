// What a turtle step costs a script: `turtle.Go(1)` from a Lua loop against a
// call, made the same way, of a C function that does nothing. The difference
// is the turtle's own work (conversion, sine and cosine, a two-pixel line and
// the two results); the rest is Lua's cost of any library call.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "graphics/manager.h"
#include "platform/display.h"
#include "turtle/turtle.h"
#include "turtle/turtle_lib.h"

namespace {

constexpr int kCallsPerChunk = 200;  // short enough to stay on the canvas

int DoNothing(lua_State*) { return 0; }

class ScriptOnLockedCanvas {
public:
    ScriptOnLockedCanvas() : pixels_(800 * 600), manager_((platform::SetDisplayProvider(nullptr), nullptr)) {
        manager_.errorCode = 0;
        manager_.locked = true;
        manager_.lockedRect = {800 * 4, pixels_.data()};
        g_manager = &manager_;
        g_canvasWidth = 800;
        g_canvasHeight = 600;
        g_turtle = new ztTurtle;

        L = luaL_newstate();
        luaL_openlibs(L);
        lua_pushcfunction(L, luaopen_turtle);
        lua_pushstring(L, "turtle");
        lua_call(L, 1, 0);
        lua_getglobal(L, "turtle");
        lua_pushcfunction(L, DoNothing);
        lua_setfield(L, -2, "X");
        lua_pop(L, 1);
    }
    ~ScriptOnLockedCanvas() {
        lua_close(L);
        delete g_turtle;
        g_turtle = nullptr;
        g_manager = nullptr;
    }

    // Compiles `call` into a loop of kCallsPerChunk calls and leaves it in the registry.
    int Compile(const char* call) {
        std::string chunk = "for i = 1, " + std::to_string(kCallsPerChunk) + " do " + call + " end";
        if (luaL_loadstring(L, chunk.c_str()) != 0) return LUA_NOREF;
        return luaL_ref(L, LUA_REGISTRYINDEX);
    }
    bool Run(int chunk) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
        return lua_pcall(L, 0, 0, 0) == 0;
    }

    lua_State* L;

private:
    std::vector<std::uint32_t> pixels_;
    zt2DManager manager_;
};

void RunCalls(benchmark::State& state, const char* call, bool penDown = true) {
    ScriptOnLockedCanvas script;
    const int chunk = script.Compile(call);
    for (auto _ : state) {
        g_turtle->Reset();  // back to the centre, so every step draws on the canvas
        g_turtle->penDown = penDown;
        if (!script.Run(chunk)) {
            state.SkipWithError(lua_tostring(script.L, -1));
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerChunk);
    benchmark::DoNotOptimize(g_manager->errorCode);
}

void BM_EmptyLibraryCall(benchmark::State& state) { RunCalls(state, "turtle.X(1)"); }
void BM_TurtleGo(benchmark::State& state) { RunCalls(state, "turtle.Go(1)"); }
void BM_TurtleGoPenUp(benchmark::State& state) { RunCalls(state, "turtle.Go(1)", false); }

BENCHMARK(BM_EmptyLibraryCall);
BENCHMARK(BM_TurtleGo);
BENCHMARK(BM_TurtleGoPenUp);

}  // namespace

BENCHMARK_MAIN();
