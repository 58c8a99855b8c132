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
#include <memory>
#include <string>

#include "platform/memory_display.h"

namespace engine {

// The exit codes of every program, and the outcome of a run.
enum ExitCode : int {
    kExitOk = 0,             // the script ran to its end (the window program: and was closed)
    kExitPngFailed = 1,      // zarkel-render: the picture could not be written
    kExitUsage = 2,          // zarkel-render: wrong arguments
    kExitNoLua = 10,         // the Lua interpreter could not be created
    kExitCannotOpen = 11,    // the script file cannot be opened
    kExitNoGraphics = 12,    // the graphics could not start
    kExitScriptFailed = 15,  // the script failed to load or raised an error
};

struct RunOptions {
    std::string script;  // the file to run, named as the user named it
    // Collect what the script writes with print and io.write in
    // Outcome::output instead of sending it to standard output.
    bool captureOutput = false;
};

struct Outcome {
    int exitCode = kExitOk;
    // When the script failed: its error value as text (what the programs
    // print on standard error), unless the value was not a string or a
    // number. When the file could not be opened: the reason.
    std::string error;
    bool hasError = false;
    std::string output;  // what the script printed, with captureOutput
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

    // Runs the script to its end. A script that calls os.exit ends the process.
    Outcome Run(const RunOptions& options);

    // The picture of the latest run (also of one that failed after the
    // graphics started); empty when there is none. Valid until the next Run.
    PictureView Picture() const;

private:
    struct Providers;
    std::unique_ptr<Providers> providers_;
    bool hasPicture_ = false;
};

}  // namespace engine
