// What every program does with the script file: test that it opens, load and
// run it, and report its error.
#pragma once

#include <lua.hpp>

// True when the file can be opened for reading as a script. A directory
// opens on this system but can never be read as one, so it does not count.
bool CanOpenScript(const char* path);

// Loads the file as luaL_loadfile does, with one addition: a UTF-8 byte-order
// mark at its start (which some editors write) is passed over, as later Lua
// versions do. With `textOnly`, a precompiled (binary) chunk is refused: a
// crafted one can break out of Lua. Returns Lua's status, with the chunk or
// the message pushed.
int LoadScript(lua_State* L, const char* path, bool textOnly = false);

// Loads the file and runs it with no arguments, keeping all results; returns
// Lua's status (0 when the script ran to its end).
int RunScript(lua_State* L, const char* path);

// The error value on top of the stack as text, when it is a string or a
// number; null for anything else (nil, a table, ...).
const char* ScriptErrorText(lua_State* L);

// Writes the error value on top of the stack to standard error, followed by a
// line break, when it has a text; anything else writes nothing.
void ReportScriptError(lua_State* L);
