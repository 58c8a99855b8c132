// Safe mode: what a script of someone else may not do.
#pragma once

#include <lua.hpp>

namespace engine {

// Takes away from the libraries already opened in L what could change the
// machine or reach beyond the script's own folder. `scriptPath` is the script
// as named on the command line.
void ApplySafeMode(lua_State* L, const char* scriptPath);

// True, with the code, after the script called os.exit in safe mode (which
// ends the run, not the process).
bool ExitRequested(lua_State* L, int* code);

}  // namespace engine
