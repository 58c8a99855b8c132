/*
 * Checks the program's table of Lua libraries and the routine that opens it. One test walks the
 * table up to its end marker to check the names, their order and three of the openers. The other
 * opens every entry into the global state g_luaState and asks Lua whether each library arrived as
 * a global and, for four of them, as a loaded package.
 */
#include "driver/libraries.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bitlib/bitlib.h"
#include "turtle/turtle_lib.h"

namespace {

TEST(LibraryTable, ListsTheStandardLibrariesThenBitThenTurtle) {
    std::vector<std::string> names;
    const LibraryEntry* entry = libraryTable;
    // The table ends with an entry whose opener is null; the loop leaves entry on that end entry,
    // and its name must be null too.
    for (; entry->opener != nullptr; ++entry) names.push_back(entry->name);
    // The base library is listed under the empty name, so "" comes first.
    EXPECT_EQ(names, (std::vector<std::string>{"", "package", "table", "io", "os", "string", "math",
                                               "debug", "bit", "turtle"}));
    EXPECT_EQ(entry->name, nullptr);
    EXPECT_EQ(libraryTable[0].opener, luaopen_base);
    EXPECT_EQ(libraryTable[8].opener, luaopen_bit);
    EXPECT_EQ(libraryTable[9].opener, luaopen_turtle);
}

TEST(LibraryTable, OpensEveryLibraryIntoTheStateAndLeavesTheStackEmpty) {
    // OpenLibraries works on g_luaState, so the state is made first, and it is cleared again after
    // lua_close so nothing keeps a closed state.
    g_luaState = luaL_newstate();
    ASSERT_NE(g_luaState, nullptr);
    OpenLibraries();
    EXPECT_EQ(lua_gettop(g_luaState), 0);

    const char* check =
        "local globals = {'print', 'coroutine', 'package', 'table', 'io', 'os', 'string', 'math',"
        "                 'debug', 'bit', 'turtle'}\n"
        "for _, name in ipairs(globals) do assert(_G[name], name .. ' missing') end\n"
        "for _, name in ipairs({'bit', 'turtle', 'string', 'math'}) do\n"
        "  assert(package.loaded[name] == _G[name], name .. ' not a loaded package')\n"
        "end\n"
        "local count = function(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end\n"
        "assert(count(bit) == 8 and count(turtle) == 21)\n"
        "assert(turtle.HelloTurtle() == 'Hello there :)' and bit.bor(1, 2) == 3)\n";
    EXPECT_EQ(luaL_dostring(g_luaState, check), 0) << lua_tostring(g_luaState, -1);

    lua_close(g_luaState);
    g_luaState = nullptr;
}

}  // namespace
