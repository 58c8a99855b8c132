#include "common/convert.h"

#include <cmath>
#include <limits>

namespace {

constexpr double kInt32Min = -2147483648.0;
constexpr double kInt32Max = 2147483647.0;
constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

std::int32_t TruncateToInt32(double value) {
    // Written so that NaN fails the test; -2147483648.9 still truncates into range.
    if (value > kInt32Min - 1.0 && value < kInt32Max + 1.0) return static_cast<std::int32_t>(value);
    return std::numeric_limits<std::int32_t>::min();
}

std::int32_t RoundHalfEvenToInt32(double value) {
    if (!std::isfinite(value)) return std::numeric_limits<std::int32_t>::min();
    // value - floor(value) is exact: both share the binade, or value is already whole.
    double below = std::floor(value);
    double fraction = value - below;
    double nearest = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) nearest = below + 1.0;
    if (nearest >= kInt32Min && nearest <= kInt32Max) return static_cast<std::int32_t>(nearest);
    return std::numeric_limits<std::int32_t>::min();
}

std::int64_t TruncateToInt64(double value) {
    // -2^63 is a double; 2^63 is the first value above the range. NaN fails the test.
    if (value >= -kTwoTo63 && value < kTwoTo63) return static_cast<std::int64_t>(value);
    return std::numeric_limits<std::int64_t>::min();
}
