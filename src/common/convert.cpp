#include "common/convert.h"

#include <cmath>
#include <limits>

std::int32_t RoundHalfEvenToInt32(double value) {
    if (!std::isfinite(value)) return std::numeric_limits<std::int32_t>::min();
    // value - floor(value) is exact: both share the binade, or value is already whole.
    const double below = std::floor(value);
    const double fraction = value - below;
    double nearest = below;
    if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) nearest = below + 1.0;
    if (nearest >= -2147483648.0 && nearest <= 2147483647.0) return static_cast<std::int32_t>(nearest);
    return std::numeric_limits<std::int32_t>::min();
}
