// What both programs do with the script file: test that it opens, load and
// run it, and report its error.
#pragma once

#include <lua.hpp>

// True when the file can be opened for reading as a script. A directory
// opens on this system but can never be read as one, so it does not count.
bool CanOpenScript(const char* path);

// Loads the file and runs it with no arguments, keeping all results; returns
// Lua's status (0 when the script ran to its end).
int RunScript(lua_State* L, const char* path);

// Writes the error value on top of the stack to standard error, followed by a
// line break, when it is a string or a number; anything else writes nothing.
void ReportScriptError(lua_State* L);
