#pragma once

#include <lua.hpp>

// The functions of `turtle` in registration order, German names after the
// English ones; ends with the null entry.
extern const luaL_Reg turtleLibrary[];

// Registers the global table `turtle`.
int luaopen_turtle(lua_State* L);
