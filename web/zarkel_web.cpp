// The engine as the page and the node renderer reach it: a few C functions
// around engine::Engine, called from zarkel-engine.js. The script is a file
// of the module's file system (the page writes it there; the node renderer
// sees the real one), so runs read it, and name it in errors, exactly as
// the native programs do.
#include <emscripten.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/replay.h"

namespace {

// Output goes to JavaScript in pieces of about this size, and whenever the
// run reports progress, so a flood of lines neither piles up nor costs a
// call per line.
constexpr std::size_t kOutputPiece = 64 * 1024;
// The JavaScript side hears of progress once every so many reports.
constexpr int kReportsPerTick = 8;

enum RunFlags : int {
    kTrace = 1,     // keep the drawing for the replay
    kProgress = 2,  // call the JavaScript tick while the script runs
};

engine::Engine* g_engine = nullptr;
engine::Outcome g_outcome;
std::string g_output;
std::vector<engine::TraceEvent> g_drawing;  // the drawing calls of the latest traced run
std::vector<std::uint8_t> g_rgba;
engine::Replay* g_replay = nullptr;
std::size_t g_replayDone = 0;

EM_JS(void, SendOutput, (const char* bytes, std::size_t size), {
    Module["zarkelOutput"](HEAPU8.subarray(bytes, bytes + size));
});

EM_JS(void, SendTick, (), { Module["zarkelTick"](); });

void FlushOutput() {
    if (g_output.empty()) return;
    SendOutput(g_output.data(), g_output.size());
    g_output.clear();
}

// RGBA bytes of a picture: as the window shows it (opaque), or the canvas
// values themselves (a pixel never drawn is transparent).
const std::uint8_t* ToRgba(const platform::PixelsView& view, bool alpha) {
    if (view.empty()) return nullptr;
    g_rgba.resize(std::size_t{view.width} * view.height * 4);
    std::uint8_t* out = g_rgba.data();
    for (std::uint32_t row = 0; row < view.height; ++row) {
        const std::uint32_t* pixels = view.Row(row);
        for (std::uint32_t column = 0; column < view.width; ++column, out += 4) {
            const std::uint32_t value = alpha ? pixels[column] : engine::ShownColor(pixels[column]);
            out[0] = static_cast<std::uint8_t>(value >> 16);
            out[1] = static_cast<std::uint8_t>(value >> 8);
            out[2] = static_cast<std::uint8_t>(value);
            out[3] = static_cast<std::uint8_t>(value >> 24);
        }
    }
    return g_rgba.data();
}

}  // namespace

extern "C" {

// Runs the script file at `path`; returns the exit code of the run, as the
// native renderer's. os.exit ends the run, not the module.
EMSCRIPTEN_KEEPALIVE int zk_run(const char* path, int flags, double memoryMegabytes,
                                double timeoutSeconds, unsigned randomSeed) {
    if (g_engine == nullptr) g_engine = new engine::Engine;
    delete g_replay;
    g_replay = nullptr;
    g_drawing.clear();
    g_output.clear();

    engine::RunOptions run;
    run.script = path;
    run.exitEndsRun = true;
    run.timeoutSeconds = timeoutSeconds;
    run.randomSeed = randomSeed;
    if (memoryMegabytes > 0)
        run.memoryLimit = static_cast<std::size_t>(memoryMegabytes * 1024.0 * 1024.0);
    run.outputSink = [](const char* bytes, std::size_t size) {
        g_output.append(bytes, size);
        if (g_output.size() >= kOutputPiece) FlushOutput();
    };
    if (flags & kProgress) {
        run.progress = [reports = 0]() mutable {
            if (++reports < kReportsPerTick) return;
            reports = 0;
            FlushOutput();
            SendTick();
        };
    }
    if (flags & kTrace) {
        run.trace = [](const engine::TraceEvent& event) {
            if (!event.draws.empty() && g_drawing.size() < engine::kTraceLimit)
                g_drawing.push_back(event);
        };
    }
    g_outcome = g_engine->Run(run);
    FlushOutput();
    return g_outcome.exitCode;
}

// How the latest run ended: the index of engine::Ending.
EMSCRIPTEN_KEEPALIVE int zk_ending() { return static_cast<int>(g_outcome.ending); }
// Its error text, or null when it has none.
EMSCRIPTEN_KEEPALIVE const char* zk_error() {
    return g_outcome.hasError ? g_outcome.error.c_str() : nullptr;
}
EMSCRIPTEN_KEEPALIVE int zk_line() { return g_outcome.line; }
EMSCRIPTEN_KEEPALIVE double zk_seconds() { return g_outcome.seconds; }

EMSCRIPTEN_KEEPALIVE int zk_width() { return 800; }
EMSCRIPTEN_KEEPALIVE int zk_height() { return 600; }

// The picture of the latest run (during a run: so far) as RGBA bytes, valid
// until the next call; null when there is none.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* zk_picture(int alpha) {
    return g_engine ? ToRgba(g_engine->Picture(), alpha != 0) : nullptr;
}

// The replay of the latest traced run: back to the empty canvas; returns the
// number of drawing calls in it.
EMSCRIPTEN_KEEPALIVE int zk_replay_start() {
    if (g_replay == nullptr) g_replay = new engine::Replay(800, 600);
    g_replay->Clear();
    g_replayDone = 0;
    return static_cast<int>(g_drawing.size());
}

// Draws the next `count` drawing calls; returns how many are drawn so far.
EMSCRIPTEN_KEEPALIVE int zk_replay_advance(int count) {
    if (g_replay == nullptr) return 0;
    for (; count > 0 && g_replayDone < g_drawing.size(); --count)
        g_replay->Draw(g_drawing[g_replayDone++]);
    return static_cast<int>(g_replayDone);
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zk_replay_picture() {
    return g_replay ? ToRgba(g_replay->View(), false) : nullptr;
}

}  // extern "C"
