/*
 * Implements the Lua table `bit` on 64-bit two's-complement patterns. Each argument goes through
 * TruncateToInt64, so fractions go toward zero, and NaN or values outside the signed 64-bit range
 * become -2^63. Each result goes back as a lua_Number, so magnitudes beyond 2^53 lose low bits.
 * Shift counts go through CheckShiftCount. luaopen_bit registers the eight functions under the
 * global `bit`.
 */
#include "bitlib/bitlib.h"

#include <cstdint>

#include "common/convert.h"

namespace {

std::int64_t CheckInt64(lua_State* L, int arg) { return TruncateToInt64(luaL_checknumber(L, arg)); }

// Only the low eight bits of a count are used, read as 0 to 255: -1 shifts by 255.
unsigned CheckShiftCount(lua_State* L, int arg) {
    return static_cast<unsigned>(static_cast<std::uint64_t>(CheckInt64(L, arg)) & 0xFF);
}

// Returns 1, the count of pushed results, so each library function can return its value directly.
int PushSigned(lua_State* L, std::int64_t value) {
    lua_pushnumber(L, static_cast<lua_Number>(value));
    return 1;
}

int bnot(lua_State* L) { return PushSigned(L, ~CheckInt64(L, 1)); }

int band(lua_State* L) {
    std::int64_t result = CheckInt64(L, 1);
    // With one argument the loop is skipped and the truncated value comes back alone; a non-number
    // argument raises luaL_checknumber's argument error.
    for (int arg = 2, top = lua_gettop(L); arg <= top; ++arg) result &= CheckInt64(L, arg);
    return PushSigned(L, result);
}

int bor(lua_State* L) {
    std::int64_t result = CheckInt64(L, 1);
    for (int arg = 2, top = lua_gettop(L); arg <= top; ++arg) result |= CheckInt64(L, arg);
    return PushSigned(L, result);
}

int bxor(lua_State* L) {
    std::int64_t result = CheckInt64(L, 1);
    for (int arg = 2, top = lua_gettop(L); arg <= top; ++arg) result ^= CheckInt64(L, arg);
    return PushSigned(L, result);
}

int lshift(lua_State* L) {
    const unsigned count = CheckShiftCount(L, 2);
    const auto bits = static_cast<std::uint64_t>(CheckInt64(L, 1));
    // Counts 64 to 255 give 0, because a 64-bit shift by 64 or more is undefined in C++. The shift
    // is unsigned so bits past the top are dropped: lshift(1, 63) gives -2^63.
    return PushSigned(L, count >= 64 ? 0 : static_cast<std::int64_t>(bits << count));
}

int rshift(lua_State* L) {
    const unsigned count = CheckShiftCount(L, 2);
    const auto bits = static_cast<std::uint64_t>(CheckInt64(L, 1));
    // Read as unsigned: with the top bit set the result lies between 2^63 and 2^64.
    lua_pushnumber(L, static_cast<lua_Number>(count >= 64 ? 0 : bits >> count));
    return 1;
}

int arshift(lua_State* L) {
    const unsigned count = CheckShiftCount(L, 2);
    const std::int64_t value = CheckInt64(L, 1);
    // Counts of 64 or more fill with the sign: -5 gives -1 and 5 gives 0.
    if (count >= 64) return PushSigned(L, value < 0 ? -1 : 0);
    return PushSigned(L, value >> count);
}

std::uint64_t Magnitude(std::int64_t value) {
    // Unsigned negation, so that -2^63 has the magnitude 2^63.
    const auto bits = static_cast<std::uint64_t>(value);
    return value < 0 ? 0 - bits : bits;
}

int mod(lua_State* L) {
    const std::int64_t divisor = CheckInt64(L, 2);
    // The divisor is checked first, so when both arguments are bad the error names argument 2.
    const std::int64_t dividend = CheckInt64(L, 1);
    if (divisor == 0) return luaL_argerror(L, 2, "division by zero");
    // Below |divisor| <= 2^63, so the remainder fits a signed value either way.
    const auto remainder = static_cast<std::int64_t>(Magnitude(dividend) % Magnitude(divisor));
    // The sign follows the dividend, as with C's %: mod(-7, 3) is -1 and mod(7, -3) is 1.
    return PushSigned(L, dividend < 0 ? -remainder : remainder);
}

}  // namespace

const luaL_Reg bitLibrary[] = {
    {"bnot", bnot},     {"band", band},     {"bor", bor},         {"bxor", bxor},
    {"lshift", lshift}, {"rshift", rshift}, {"arshift", arshift}, {"mod", mod},
    {nullptr, nullptr},
};

// luaL_register leaves the table on the stack; that table is the one result returned.
int luaopen_bit(lua_State* L) {
    luaL_register(L, "bit", bitLibrary);
    return 1;
}
