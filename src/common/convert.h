// The program's conversions from double to integer. Each has defined results
// for every double: a value outside the target range, or NaN, becomes the
// most negative value of that range.
#pragma once

#include <cstdint>
#include <limits>

// Toward zero: 3.7 -> 3, -3.7 -> -3. Inline: the turtle maps every position through it.
inline std::int32_t TruncateToInt32(double value) {
    // Written so that NaN fails the test; -2147483648.9 still truncates into range.
    if (value > -2147483649.0 && value < 2147483648.0) return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}
// Nearest, halves to even: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2.
std::int32_t RoundHalfEvenToInt32(double value);
// Toward zero, 64 bits; -2^63 itself converts exactly.
inline std::int64_t TruncateToInt64(double value) {
    // -2^63 is a double; 2^63 is the first value above the range. NaN fails the test.
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0)
        return static_cast<std::int64_t>(value);
    return std::numeric_limits<std::int64_t>::min();
}
