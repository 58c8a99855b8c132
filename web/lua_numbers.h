/* Lua's conversions of numbers to integers, in the browser build, made to
 * give what the native build's give on x86-64: there a C cast of an
 * out-of-range number (or NaN) gives the lowest integer, and lua_Integer has
 * 64 bits. WebAssembly's casts saturate instead, and its lua_Integer would
 * have 32; cmake/LuaSource.cmake points Lua's conversions here. */
#ifndef ZARKEL_LUA_NUMBERS_H
#define ZARKEL_LUA_NUMBERS_H

#include <limits.h>

static inline int zarkel_number_to_int(double d) {
    return d > -2147483649.0 && d < 2147483648.0 ? (int)d : INT_MIN;
}

static inline long long zarkel_number_to_integer(double d) {
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 ? (long long)d : LLONG_MIN;
}

/* What x86-64 code makes of a cast to an unsigned 64-bit integer. */
static inline unsigned long long zarkel_number_to_unsigned(double d) {
    if (d != d || d < 9223372036854775808.0) return (unsigned long long)zarkel_number_to_integer(d);
    if (d < 18446744073709551616.0)
        return (unsigned long long)(long long)(d - 9223372036854775808.0) ^ 0x8000000000000000ull;
    return 0;
}

#endif
