// The engine: runs one script into a fresh canvas with no display and hands
// back how the run ended and what it drew. Every front end that does not
// show a window of its own (the renderer to PNG, the tests) runs scripts
// through it; the windowed program shares its parts (the libraries, the
// script loading, the canvas) and its exit codes.
//
//     engine::Engine engine;
//     engine::Outcome outcome = engine.Run({.script = "spiral.lua"});
//     if (outcome.exitCode == engine::kExitOk) Save(engine.Picture());
//
// A run creates the Lua state, the canvas manager and the turtle, sets the
// process-wide pointers to them (g_luaState, g_manager, g_turtle, ...) and
// clears them again before Run returns: runs may follow one another in one
// process, and each starts as in a fresh one. The engine keeps the canvas
// memory from one run to the next, so only the first run pays for it.
// Runs are not thread-safe: one engine runs at a time in a process.
#pragma once

#include <cstdint>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/trace.h"
#include "platform/memory_display.h"

namespace engine {

// The exit codes of every program, and the outcome of a run.
enum ExitCode : int {
    kExitOk = 0,             // the script ran to its end (the window program: and was closed)
    kExitPngFailed = 1,      // zarkel-render: the picture could not be written
    kExitUsage = 2,          // zarkel-render: wrong arguments
    kExitDiffers = 3,        // zarkel-render: a picture differs from its reference
    kExitScriptExit = 4,     // zarkel-render, safe mode: a script ended its run with os.exit
    kExitNoLua = 10,         // the Lua interpreter could not be created
    kExitCannotOpen = 11,    // the script file cannot be opened
    kExitNoGraphics = 12,    // the graphics could not start
    kExitScriptFailed = 15,  // the script failed to load or raised an error
};

struct RunOptions {
    std::string script;  // the file to run, named as the user named it
    // Collect what the script writes with print and io.write in
    // Outcome::output instead of sending it to standard output; only the
    // first outputLimit bytes are kept.
    bool captureOutput = false;
    std::size_t outputLimit = std::size_t{1} << 20;
    // A script of someone else: see safe_mode.h. os.exit then ends the run.
    bool safeMode = false;
    // The run ends with kTimeout once the script has run this long (0: never).
    // The test is made between Lua instructions: a single long call of a
    // library function runs to its end first.
    double timeoutSeconds = 0.0;
    // What the script's Lua values may take, in bytes (0: no limit); beyond
    // it the allocation fails as when the machine runs out of memory.
    std::size_t memoryLimit = 0;
    // Receives the drawing trace, one event per turtle call that changes the
    // turtle or the picture (see trace.h); none when empty.
    TraceSink trace = nullptr;
    // Sends what the script writes with print and io.write to this function,
    // piece by piece in order, instead of standard output (and collects it
    // too when captureOutput is set).
    std::function<void(const char* bytes, std::size_t size)> outputSink = nullptr;
    // os.exit ends the run (Ending::kExit with its code), not the process,
    // also outside safe mode: for front ends with no process of their own.
    bool exitEndsRun = false;
    // Called between the script's Lua instructions every few thousand
    // instructions while it runs, e.g. to show the picture so far.
    std::function<void()> progress = nullptr;
    // When not 0, math.random starts from this seed instead of one taken
    // from the clock: a second run of a script then draws the same picture.
    unsigned randomSeed = 0;
};

// How a run ended.
enum class Ending {
    kOk,           // the script ran to its end
    kCannotOpen,   // the script file cannot be opened
    kNoLua,        // the Lua interpreter could not be created
    kNoGraphics,   // the canvas could not be created
    kError,        // the script failed to load, or raised an error
    kTimeout,      // it ran longer than the time allowed
    kOutOfMemory,  // it needed more memory than allowed (or than there was)
    kExit,         // it called os.exit in safe mode (or with exitEndsRun)
};

struct Outcome {
    Ending ending = Ending::kOk;
    // The exit code the programs end with: kExitOk, one of the failure
    // codes, or the code given to os.exit.
    int exitCode = kExitOk;
    // When the script failed: its error value as text (what the programs
    // print on standard error), unless the value was not a string or a
    // number. When the file could not be opened: the reason.
    std::string error;
    bool hasError = false;
    int line = 0;  // the script's line where it failed, when known
    std::string output;  // what the script printed, with captureOutput
    bool outputCut = false;  // more was printed than outputLimit
    double seconds = 0.0;  // how long the script ran
};

// The canvas as the latest run left it, read in place: A8R8G8B8 values, a
// pixel never drawn is 0 (transparent black).
using PictureView = platform::PixelsView;

// The colour that a canvas value shows in the window: blended over opaque black.
std::uint32_t ShownColor(std::uint32_t canvasValue);

class Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs the script to its end. A script that calls os.exit ends the
    // process, unless it runs in safe mode or with exitEndsRun.
    Outcome Run(const RunOptions& options);

    // The picture of the latest run (also of one that failed after the
    // graphics started); empty when there is none. Valid until the next Run.
    // During a run (from `progress`) it is the picture drawn so far.
    PictureView Picture() const;

private:
    struct Providers;
    std::unique_ptr<Providers> providers_;
    bool hasPicture_ = false;
};

}  // namespace engine
