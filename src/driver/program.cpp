#include "driver/program.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string_view>

#include "driver/console.h"
#include "driver/libraries.h"
#include "driver/script.h"
#include "driver/watch.h"
#include "engine/engine.h"
#include "engine/trace.h"
#include "graphics/window.h"

namespace {

constexpr float kVersion = 1.11f;
constexpr const char* kBannerRule = "+--------------------------------+\n";
constexpr const char* kScriptRule = "----------------------------------------------------\n";

void WriteBanner() {
    std::cout << kBannerRule << "[[ Zarkel V-" << kVersion << "\t\t]]\n" << kBannerRule << '\n';
}

void ListLibraries() {
    std::cout << "The following libraries were loaded: \n    ";
    for (int i = 0; libraryTable[i].opener != nullptr; ++i)
        std::cout << (i < 2 ? "" : ", ") << libraryTable[i].name;
    std::cout << ".\n";
}

// --watch or -w, before the script: the window replays the drawing.
bool IsWatchFlag(const char* argument) {
    const std::string_view word(argument);
    return word == "--watch" || word == "-w";
}

}  // namespace

int RunProgram(int argc, char** argv) {
    // General notation, three significant digits, the point always shown:
    // the version comes out as 1.11.
    std::cout.flags(std::ios::showpoint);
    std::cout.precision(3);

    WriteBanner();

    const bool watch = argc >= 2 && IsWatchFlag(argv[1]);
    const int scriptArgument = watch ? 2 : 1;
    if (argc <= scriptArgument) {
        std::cout << "No input file(s) specified!\n";
        Pause();
        return engine::kExitOk;
    }
    const char* scriptName = argv[scriptArgument];

    if (!CanOpenScript(scriptName)) {
        std::cout << "Error opening file " << scriptName << "!\n";
        Pause();
        return engine::kExitCannotOpen;
    }

    std::cout << "* Initializing LUA...";
    if (!CreateLuaState()) {
        std::cout << "ERROR!";
        std::cout.flush();
        return engine::kExitNoLua;
    }
    std::cout << " done.\n";
    ListLibraries();

    std::cout << "* Initializing ZT2D...";
    std::cout.flush();
    InitGraphics();
    if (g_quit) {
        std::printf("An error occured. Exiting...");
        Pause();
        lua_close(g_luaState);
        return engine::kExitNoGraphics;
    }
    // The tracer's functions stay in the Lua state until it is closed, so
    // both the window and the tracer outlive lua_close.
    watch::PictureWindow pictureWindow(scriptName, watch);
    std::optional<engine::Tracer> tracer;
    if (watch) {
        tracer.emplace(g_luaState, [&](const engine::TraceEvent& event) {
            pictureWindow.Record(event);
        });
    }

    std::cout << " done.\n"
              << "* Starting execution of script " << scriptName << "...\n"
              << kScriptRule << '\n';

    if (RunScript(g_luaState, scriptName) != 0) {
        ReportScriptError(g_luaState);
        std::cout << "\nAn error occured. Exiting...\n";
        Pause();
        lua_close(g_luaState);
        return engine::kExitScriptFailed;
    }

    std::cout << '\n' << kScriptRule << "* Finished.\n" << "\n* Entering Main Loop.\n";
    std::cout.flush();  // everything so far is on the console before the window appears
    pictureWindow.Prepare();
    SetWindowListener(&pictureWindow);
    RunMainLoop();
    SetWindowListener(nullptr);
    std::cout << "* Main loop finished.\n" << "* Shutting down LUA...";
    std::cout.flush();  // the script's finalizers run now and may write too
    lua_close(g_luaState);
    g_luaState = nullptr;
    std::cout << " done.\n" << "\nGoodbye!\n";
    Pause();
    return engine::kExitOk;
}
