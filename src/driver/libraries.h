// The libraries every script gets, in the order they are opened and listed.
#pragma once

#include <lua.hpp>

struct LibraryEntry {
    const char* name;
    lua_CFunction opener;
};

// Ends with an entry whose opener is null.
extern const LibraryEntry libraryTable[];
extern lua_State* g_luaState;

// Opens every library of libraryTable into g_luaState.
void OpenLibraries();

// Creates g_luaState and opens the libraries into it, with the garbage
// collector stopped meanwhile. False when the state cannot be created.
bool CreateLuaState();
