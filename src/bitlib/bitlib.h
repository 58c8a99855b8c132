#pragma once

#include <lua.hpp>

// Registers the global table `bit`.
int luaopen_bit(lua_State* L);
