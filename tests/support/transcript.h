// The windowed program's console texts, as the tests expect them whole.
#pragma once

#include <string>

namespace transcript {

inline const std::string kBanner =
    "+--------------------------------+\n"
    "[[ Zarkel V-1.11\t\t]]\n"
    "+--------------------------------+\n\n";
inline const std::string kLuaReady =
    "* Initializing LUA... done.\n"
    "The following libraries were loaded: \n"
    "    package, table, io, os, string, math, debug, bit, turtle.\n";
inline const std::string kRule = std::string(52, '-') + "\n";
inline const std::string kPause = "Press any key to continue . . . \n";
inline const std::string kFailedEnd = "\nAn error occured. Exiting...\n" + kPause;
inline const std::string kNoGraphics =
    kBanner + kLuaReady + "* Initializing ZT2D...An error occured. Exiting..." + kPause;

// Everything up to the script's own output.
inline std::string ScriptStart(const std::string& name) {
    return kBanner + kLuaReady + "* Initializing ZT2D... done.\n* Starting execution of script " +
           name + "...\n" + kRule + "\n";
}

// Everything after the script's own output, when the window was closed.
inline std::string NormalEnd() {
    return "\n" + kRule + "* Finished.\n\n* Entering Main Loop.\n* Main loop finished.\n" +
           "* Shutting down LUA... done.\n\nGoodbye!\n" + kPause;
}

inline std::string NormalRun(const std::string& name, const std::string& printed) {
    return ScriptStart(name) + printed + NormalEnd();
}

}  // namespace transcript
