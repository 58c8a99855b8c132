#include "driver/program.h"

#include <cstdio>
#include <iostream>

#include "driver/console.h"
#include "driver/libraries.h"
#include "driver/script.h"
#include "engine/engine.h"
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

}  // namespace

int RunProgram(int argc, char** argv) {
    // General notation, three significant digits, the point always shown:
    // the version comes out as 1.11.
    std::cout.flags(std::ios::showpoint);
    std::cout.precision(3);

    WriteBanner();

    if (argc < 2) {
        std::cout << "No input file(s) specified!\n";
        Pause();
        return engine::kExitOk;
    }
    const char* scriptName = argv[1];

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
    RunMainLoop();
    std::cout << "* Main loop finished.\n" << "* Shutting down LUA...";
    std::cout.flush();  // the script's finalizers run now and may write too
    lua_close(g_luaState);
    g_luaState = nullptr;
    std::cout << " done.\n" << "\nGoodbye!\n";
    Pause();
    return engine::kExitOk;
}
