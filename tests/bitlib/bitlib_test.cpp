/*
 * Tests the `bit` Lua library by running small chunks in a fresh Lua state per test and comparing
 * numeric results, error messages and registered names. The fixture loads the library, Run
 * executes a chunk and hands back its error text, and Evaluate reads a value back through a
 * global. The cases pin down how arguments become 64-bit integers, how shift counts wrap, how mod
 * signs its remainder and which argument is refused first.
 */
#include "bitlib/bitlib.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

class BitLibrary : public testing::Test {
protected:
    // luaopen_bit gets the module name as its argument; its return values are discarded, so the
    // global `bit` the cases use is whatever the library installs itself.
    BitLibrary() : L(luaL_newstate()) {
        luaL_openlibs(L);
        lua_pushcfunction(L, luaopen_bit);
        lua_pushstring(L, "bit");
        lua_call(L, 1, 0);
    }
    ~BitLibrary() override { lua_close(L); }

    // Runs `chunk`; the error text, or "" when it ran.
    std::string Run(const std::string& chunk) {
        // luaL_dostring returns 0 on success; clearing the stack either way keeps one chunk's
        // leftovers from reaching the next.
        if (luaL_dostring(L, chunk.c_str()) == 0) {
            lua_settop(L, 0);
            return "";
        }
        std::string message = lua_tostring(L, -1);
        lua_settop(L, 0);
        return message;
    }

    // Assigning to a global lets a failing expression report its error; lua_tonumber yields 0 for
    // a non-number result, which the expectations would catch.
    double Evaluate(const std::string& expression) {
        const std::string error = Run("result = " + expression);
        EXPECT_EQ(error, "") << expression;
        lua_getglobal(L, "result");
        const double value = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return value;
    }

    lua_State* L;
};

// Expectations are doubles like Lua numbers, so results beyond 2^53 compare after rounding: 2^64 -
// 1 shows up as kTwo64.
constexpr double kMin64 = -9223372036854775808.0;
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// Worked shift counts: -200 keeps low bits 56, giving 2^56; 300 keeps 44, giving 17592186044416;
// 2^32 keeps 0. For mod, -2^63 = 3 * -3074457345618258602 - 2, hence -2.
TEST_F(BitLibrary, ComputesOnTruncated64BitIntegers) {
    const struct {
        const char* expression;
        double expected;
    } cases[] = {
        {"bit.bnot(0)", -1},
        {"bit.bnot(-1)", 0},
        {"bit.bnot(5.9)", -6},
        {"bit.bnot(-5.9)", 4},
        {"bit.bnot(1, {})", -2},  // further arguments are not looked at
        {"bit.band(5)", 5},
        {"bit.band(3.7, 7)", 3},
        {"bit.band('12', '10')", 8},
        {"bit.band(-1, 6, 3)", 2},
        {"bit.bor(1, 2, 4)", 7},
        {"bit.bor(-0.5)", 0},
        {"bit.bxor(5, 3)", 6},
        {"bit.bxor(-1, 1)", -2},
        {"bit.bxor(1, 1, 1)", 1},
        // Out of range or not a number: only the top bit set.
        {"bit.band(2^63, -1)", kMin64},
        {"bit.band(1e300, -1)", kMin64},
        {"bit.band(math.huge, -1)", kMin64},
        {"bit.band(-math.huge, -1)", kMin64},
        {"bit.band(0/0, -1)", kMin64},
        {"bit.band(-2^63, -1)", kMin64},
        {"bit.band(2^63 - 1024, -1)", 9223372036854774784.0},
        // Shift counts use their low eight bits, negative ones too.
        {"bit.lshift(1, 62)", 4611686018427387904.0},
        {"bit.lshift(1, 63)", kMin64},
        {"bit.lshift(1, 64)", 0},
        {"bit.lshift(1, 255)", 0},
        {"bit.lshift(1, 256)", 1},
        {"bit.lshift(1, 2^32)", 1},
        {"bit.lshift(1, 300)", 17592186044416.0},
        {"bit.lshift(1, -1)", 0},
        {"bit.lshift(1, -200)", 72057594037927936.0},  // 2^56
        {"bit.lshift(1, -255)", 2},
        {"bit.lshift(1, 2.9)", 4},
        {"bit.lshift(3, 1e300)", 3},  // -2^63 has no low bits
        {"bit.lshift(-1, 1)", -2},
        {"bit.rshift(-1, 60)", 15},
        {"bit.rshift(-1, 63)", 1},
        {"bit.rshift(-1, 64)", 0},
        {"bit.rshift(-1, 1)", kTwo63},   // 2^63 - 1, nearest double
        {"bit.rshift(-1, 0)", kTwo64},   // 2^64 - 1, nearest double
        {"bit.rshift(-2^63, 0)", kTwo63},
        {"bit.rshift(2147483647, 0)", 2147483647},
        {"bit.rshift(8, 3)", 1},
        {"bit.arshift(-8, 1)", -4},
        {"bit.arshift(-5, 1)", -3},
        {"bit.arshift(-1, 100)", -1},
        {"bit.arshift(5, 64)", 0},
        {"bit.arshift(-2^63, 63)", -1},
        {"bit.arshift(2^62, 62)", 1},
        // The remainder takes the sign of the dividend.
        {"bit.mod(7, 3)", 1},
        {"bit.mod(-7, 3)", -1},
        {"bit.mod(7, -3)", 1},
        {"bit.mod(-7, -3)", -1},
        {"bit.mod(7.9, 3.9)", 1},
        {"bit.mod(6, 3)", 0},
        {"bit.mod(-6, 3)", 0},
        {"bit.mod(-2^63, -1)", 0},
        {"bit.mod(-2^63, 3)", -2},
        {"bit.mod(5, -2^63)", 5},
        {"bit.mod(-2^63, -2^63)", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Evaluate(c.expression), c.expected) << c.expression;
}

// The shifts and mod take argument 2 before argument 1, so lshift() and rshift({}, nil) fail on #2
// while arshift({}, 1) fails on #1; a divisor truncating to zero, such as -0.9, is refused.
TEST_F(BitLibrary, ReportsTheFirstBadArgumentInTheOrderOfTaking) {
    const struct {
        const char* call;
        const char* message;
    } cases[] = {
        {"bit.band()", "bad argument #1 to 'band' (number expected, got no value)"},
        {"bit.bor(1, {}, nil)", "bad argument #2 to 'bor' (number expected, got table)"},
        {"bit.bxor(1, 2, 'x')", "bad argument #3 to 'bxor' (number expected, got string)"},
        {"bit.bnot(true)", "bad argument #1 to 'bnot' (number expected, got boolean)"},
        {"bit.lshift()", "bad argument #2 to 'lshift' (number expected, got no value)"},
        {"bit.rshift({}, nil)", "bad argument #2 to 'rshift' (number expected, got nil)"},
        {"bit.arshift({}, 1)", "bad argument #1 to 'arshift' (number expected, got table)"},
        {"bit.mod()", "bad argument #2 to 'mod' (number expected, got no value)"},
        // Both arguments are taken before the divisor is refused.
        {"bit.mod({}, 0)", "bad argument #1 to 'mod' (number expected, got table)"},
        {"bit.mod(7, 0)", "bad argument #2 to 'mod' (division by zero)"},
        {"bit.mod(7, -0.9)", "bad argument #2 to 'mod' (division by zero)"},
        {"bit.mod(-2^63, 0.5)", "bad argument #2 to 'mod' (division by zero)"},
    };
    for (const auto& c : cases) {
        // luaL_dostring names the chunk after its text, so each message starts with that text in
        // the [string "..."]:1: prefix.
        const std::string where = std::string("[string \"") + c.call + "\"]:1: ";
        EXPECT_EQ(Run(c.call), where + c.message);
    }
}

TEST_F(BitLibrary, RegistersEightFunctionsInOrderAsTheGlobalAndLoadedPackage) {
    std::vector<std::string> names;
    // Walks to the null-name terminator; the Lua check then needs the global to be
    // package.loaded.bit and to hold exactly eight entries.
    for (const luaL_Reg* entry = bitLibrary; entry->name != nullptr; ++entry) names.push_back(entry->name);
    EXPECT_EQ(names, (std::vector<std::string>{"bnot", "band", "bor", "bxor", "lshift", "rshift",
                                               "arshift", "mod"}));
    EXPECT_EQ(Run("assert(package.loaded.bit == bit)"
                  "local n = 0 for _ in pairs(bit) do n = n + 1 end assert(n == 8)"),
              "");
}

}  // namespace
