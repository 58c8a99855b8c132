#pragma once

#include <lua.hpp>

// The functions of `bit` in registration order; ends with the null entry.
extern const luaL_Reg bitLibrary[];

// Registers the global table `bit`.
int luaopen_bit(lua_State* L);
