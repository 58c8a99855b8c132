// Safe mode: what a script of someone else may not do. It may draw, compute,
// print, read the console and read files in its own folder (and below it);
// it may not start programs, load C code or bytecode, write, create, rename
// or remove files, read anything outside its folder, look into the Lua
// state through the debug library, or end the process. Each refusal is a
// Lua error that names what was tried, e.g.
// "os.execute is not available in safe mode" or
// "io.open: '/etc/passwd' is outside the script's folder".
//
// The libraries are changed in place (io, os, string, package, the globals),
// so every way to them (package.loaded, require, the metatable of strings)
// sees the safe version; the originals that the safe functions still call
// are upvalues of C closures, out of a script's reach.
#pragma once

#include <lua.hpp>

namespace engine {

// Takes away from the libraries already opened in L what could change the
// machine or reach beyond the script's own folder. `scriptPath` is the script as named on the command line.
void ApplySafeMode(lua_State* L, const char* scriptPath);

// Makes os.exit end the run instead of the process, as safe mode does (the
// rest of the libraries stay as they are).
void EndRunOnExit(lua_State* L);

// True, with the code, after the script called os.exit in safe mode (which ends the run, not the process).
bool ExitRequested(lua_State* L, int* code);

}  // namespace engine
