/*
 * Makes g_luaState, the Lua state scripts run in, and opens each library of libraryTable into it
 * in table order, stopping at the entry with a null opener.
 */
#include "driver/libraries.h"

#include "bitlib/bitlib.h"
#include "turtle/turtle_lib.h"

lua_State* g_luaState = nullptr;

// The base library takes the empty name; the final null pair ends the walk in OpenLibraries.
const LibraryEntry libraryTable[] = {
    {"", luaopen_base},
    {LUA_LOADLIBNAME, luaopen_package},
    {LUA_TABLIBNAME, luaopen_table},
    {LUA_IOLIBNAME, luaopen_io},
    {LUA_OSLIBNAME, luaopen_os},
    {LUA_STRLIBNAME, luaopen_string},
    {LUA_MATHLIBNAME, luaopen_math},
    {LUA_DBLIBNAME, luaopen_debug},
    {"bit", luaopen_bit},
    {"turtle", luaopen_turtle},
    {nullptr, nullptr},
};

void OpenLibraries() {
    // Unprotected, like Lua's own luaL_openlibs: an opener that fails ends the process.
    for (const LibraryEntry* entry = libraryTable; entry->opener != nullptr; ++entry) {
        // Each opener is called as Lua calls it, with its name as the one argument and no results
        // kept.
        lua_pushcfunction(g_luaState, entry->opener);
        lua_pushstring(g_luaState, entry->name);
        lua_call(g_luaState, 1, 0);
    }
}

bool CreateLuaState() {
    g_luaState = luaL_newstate();
    if (g_luaState == nullptr) return false;
    lua_gc(g_luaState, LUA_GCSTOP, 0);
    OpenLibraries();
    lua_gc(g_luaState, LUA_GCRESTART, 0);
    return true;
}
