// Every program computes the elementary functions and math.random with the
// project's own implementations, also where the system's Lua library calls
// them: so the browser build, whose C library differs, gets the same numbers.
#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <lua.hpp>

namespace {

double LuaNumber(const char* expression) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string chunk = std::string("return ") + expression;
    EXPECT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
    const double value = lua_tonumber(L, -1);
    lua_close(L);
    return value;
}

// Inputs where the system's C library and musl's round the other way: each
// value is musl's.
TEST(SharedMathTest, LuaAndTheProgramUseTheSharedFunctions) {
    const double angle = -3587 * 3.14159265358979323846 / 180;
    volatile double input = angle;  // computed at run time, not folded by the compiler
    EXPECT_EQ(std::cos(input), 0.9743700647852338);
    EXPECT_EQ(LuaNumber("math.cos(-3587 * math.pi / 180)"), 0.9743700647852338);
    EXPECT_EQ(LuaNumber("math.sin(-3477 * math.pi / 180)"), 0.83867056794541994);
}

// math.random keeps the sequences that the C library's rand gives natively.
TEST(SharedMathTest, RandomMatchesTheSystemGenerator) {
    using Rand = int (*)();
    using Srand = void (*)(unsigned);
    auto systemRand = reinterpret_cast<Rand>(dlsym(RTLD_NEXT, "rand"));
    auto systemSrand = reinterpret_cast<Srand>(dlsym(RTLD_NEXT, "srand"));
    ASSERT_NE(systemRand, nullptr);
    ASSERT_NE(systemSrand, nullptr);
    ASSERT_NE(reinterpret_cast<void*>(systemRand), reinterpret_cast<void*>(&rand));
    for (unsigned seed : {1u, 0u, 42u, 2147483647u, 2147483648u, 4294967295u}) {
        std::srand(seed);
        systemSrand(seed);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(std::rand(), systemRand()) << "seed " << seed << ", draw " << i;
    }
}

}  // namespace
