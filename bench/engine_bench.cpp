// Runs through the engine, many in one process: the fixed cost of a run
// (Lua state, libraries, canvas) is paid once per process, so an empty run
// costs what Lua's own start costs, and a drawing what it draws.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/engine.h"

namespace {

std::string WriteScript(const char* name, const char* source) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp ? tmp : "/tmp") + "/zarkel-bench-" + name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    std::fputs(source, file);
    std::fclose(file);
    return path;
}

void RunRepeatedly(benchmark::State& state, const char* name, const char* source) {
    const std::string path = WriteScript(name, source);
    engine::Engine engine;
    for (auto _ : state) {
        engine::Outcome outcome = engine.Run({.script = path});
        benchmark::DoNotOptimize(outcome);
        if (outcome.exitCode != engine::kExitOk) state.SkipWithError("the script failed");
    }
    std::remove(path.c_str());
}

void BM_EmptyScript(benchmark::State& state) { RunRepeatedly(state, "empty.lua", ""); }

// The 100,000-segment spiral of bench/render_bench.sh: about 9 million pixels.
void BM_Spiral(benchmark::State& state) {
    RunRepeatedly(state, "spiral.lua",
                  "for i = 0, 100000 - 1 do turtle.Go(i % 200 + 1); turtle.TurnLeft(91) end\n");
}

BENCHMARK(BM_EmptyScript)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Spiral)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
