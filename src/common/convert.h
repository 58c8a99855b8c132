// The program's conversions from double to integer. Each has defined results
// for every double: a value outside the target range, or NaN, becomes the
// most negative value of that range.
#pragma once

#include <cstdint>

// Toward zero: 3.7 -> 3, -3.7 -> -3.
std::int32_t TruncateToInt32(double value);
// Nearest, halves to even: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2.
std::int32_t RoundHalfEvenToInt32(double value);
// Toward zero, 64 bits; -2^63 itself converts exactly.
std::int64_t TruncateToInt64(double value);
