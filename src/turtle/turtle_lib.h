#pragma once

#include <lua.hpp>

// Registers the global table `turtle`.
int luaopen_turtle(lua_State* L);
