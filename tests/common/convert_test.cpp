/*
 * Checks the double-to-integer converters on edge cases: truncation and round-half-to-even to 32
 * bits, and truncation to 64 bits. Every result outside the target range, and every infinity or
 * NaN, comes back as the type's minimum, so the minimum doubles as the out-of-range marker.
 */
#include "common/convert.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace {

constexpr std::int32_t kMin32 = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr double kInf = std::numeric_limits<double>::infinity();
// std::nan is not constexpr, so this constant is only const.
const double kNaN = std::nan("");

// Each input carries both expected results, so every row exercises both conversions.
struct Case32 {
    double input;
    std::int32_t truncated;
    std::int32_t rounded;
};

// Halves go to the even neighbour: 44.5 gives 44 but 45.5 gives 46, and 0.49999999999999994, just
// below a half, stays 0.
TEST(Convert, ToInt32TruncatesOrRoundsHalfEvenAndMapsOutOfRangeToMinimum) {
    const Case32 cases[] = {
        {0.0, 0, 0},
        {-0.0, 0, 0},
        {3.7, 3, 4},
        {-3.7, -3, -4},
        {45.7, 45, 46},
        {45.5, 45, 46},
        {44.5, 44, 44},
        {2.5, 2, 2},
        {3.5, 3, 4},
        {-2.5, -2, -2},
        {-3.5, -3, -4},
        {0.5, 0, 0},
        {-0.5, 0, 0},
        {1.5, 1, 2},
        {0.49999999999999994, 0, 0},
        {2147483647.0, 2147483647, 2147483647},
        {2147483647.4, 2147483647, 2147483647},
        {2147483647.5, 2147483647, kMin32},  // rounds to 2^31, out of range
        {2147483648.0, kMin32, kMin32},
        {-2147483648.0, kMin32, kMin32},
        {-2147483648.4, kMin32, kMin32},
        {-2147483648.5, kMin32, kMin32},     // nearest even is -2^31, in range
        {-2147483648.9, kMin32, kMin32},     // truncates to -2^31, in range
        {-2147483649.0, kMin32, kMin32},
        {-2147483647.5, -2147483647, kMin32},  // rounds to -2^31 itself
        {2147483646.5, 2147483646, 2147483646},
        {-2147483649.5, kMin32, kMin32},
        {1e300, kMin32, kMin32},
        {-1e300, kMin32, kMin32},
        {kInf, kMin32, kMin32},
        {-kInf, kMin32, kMin32},
        {kNaN, kMin32, kMin32},
    };
    for (const Case32& c : cases) {
        EXPECT_EQ(TruncateToInt32(c.input), c.truncated) << "truncating " << c.input;
        EXPECT_EQ(RoundHalfEvenToInt32(c.input), c.rounded) << "rounding " << c.input;
    }
}

// Near 2^63 doubles are 1024 apart, so 2^63 - 1024 is the largest input converted exactly.
TEST(Convert, ToInt64TruncatesAndMapsOutOfRangeToMinimum) {
    const struct {
        double input;
        std::int64_t expected;
    } cases[] = {
        {1.9, 1},
        {-1.9, -1},
        {-0.5, 0},
        {9007199254740993.0, 9007199254740992},  // the double nearest 2^53 + 1
        {9223372036854774784.0, 9223372036854774784},  // largest double below 2^63
        {9223372036854775808.0, kMin64},         // 2^63
        {-9223372036854775808.0, kMin64},        // -2^63 converts exactly
        {-9223372036854777856.0, kMin64},        // next double below -2^63
        {1e300, kMin64},
        {-1e300, kMin64},
        {kInf, kMin64},
        {-kInf, kMin64},
        {kNaN, kMin64},
    };
    for (const auto& c : cases) EXPECT_EQ(TruncateToInt64(c.input), c.expected) << c.input;
}

}  // namespace
