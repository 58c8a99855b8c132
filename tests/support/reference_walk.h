// Lines and circles on the 800 x 600 canvas as the raster walks must hand
// them out, written here a second way for the tests and the fuzzer to hold
// the walks against: step by step on 64-bit integers, where the shape is short
// enough to walk, and in closed form (where step k, or pass n, lands), tried
// only for the steps or passes that can reach the canvas, for any shape.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "graphics/raster_walk.h"

// The references are not what a fuzzer explores: no coverage feedback from
// their loops, which would otherwise take most of its time.
#if defined(__clang__)
#define REFERENCE_WALK __attribute__((no_sanitize("coverage"), noinline))
#else
#define REFERENCE_WALK
#endif

namespace reference {

constexpr std::int64_t kWidth = 800;
constexpr std::int64_t kHeight = 600;

__extension__ typedef __int128 Wide;

using Pixel = std::pair<std::int64_t, std::int64_t>;

// What a walk hands out: the on-canvas pixels in write order, and whether any
// pixel was left out.
struct Trace {
    std::vector<Pixel> pixels;
    bool clipped = false;

    __attribute__((always_inline)) void Plot(std::int64_t column, std::int64_t row) {
        if (column >= 0 && column < kWidth && row >= 0 && row < kHeight)
            pixels.emplace_back(column, row);
        else
            clipped = true;
    }
    bool operator==(const Trace&) const = default;
};

struct Line {
    std::int64_t x0, y0, x1, y1;
    std::int64_t major() const { return std::max(std::abs(x1 - x0), std::abs(y1 - y0)); }
};

struct Circle {
    std::int64_t r, cx, cy;
};

inline std::string Describe(const Line& line) {
    char text[96];
    std::snprintf(text, sizeof text, "line (%lld, %lld) to (%lld, %lld)", (long long)line.x0,
                  (long long)line.y0, (long long)line.x1, (long long)line.y1);
    return text;
}

inline std::string Describe(const Circle& c) {
    char text[96];
    std::snprintf(text, sizeof text, "circle of radius %lld at (%lld, %lld)", (long long)c.r,
                  (long long)c.cx, (long long)c.cy);
    return text;
}

// Empty when the traces agree, else how and where they first part.
inline std::string Difference(const Trace& got, const Trace& want) {
    if (got == want) return "";
    std::size_t at = 0;
    while (at < got.pixels.size() && at < want.pixels.size() && got.pixels[at] == want.pixels[at])
        ++at;
    auto pixel = [](const std::vector<Pixel>& pixels, std::size_t index) -> std::string {
        if (index >= pixels.size()) return "nothing";
        std::string text = "(";
        text += std::to_string(pixels[index].first);
        text += ", ";
        text += std::to_string(pixels[index].second);
        return text + ")";
    };
    std::string text = std::to_string(got.pixels.size()) + " vs " +
                       std::to_string(want.pixels.size()) + " pixels, clipped " +
                       std::to_string(got.clipped) + " vs " + std::to_string(want.clipped);
    if (at < got.pixels.size() || at < want.pixels.size())
        text += ", first at pixel " + std::to_string(at) + ": " + pixel(got.pixels, at) +
                " instead of " + pixel(want.pixels, at);
    return text;
}

// What the raster walk hands out for a shape whose numbers fit 32 bits.
inline Trace Walked(const Line& line) {
    Trace trace;
    auto plot = [&](std::int32_t column, std::int32_t row) { trace.pixels.emplace_back(column, row); };
    trace.clipped = raster::WalkLine(
        static_cast<std::int32_t>(line.x0), static_cast<std::int32_t>(line.y0),
        static_cast<std::int32_t>(line.x1), static_cast<std::int32_t>(line.y1), kWidth, kHeight, plot);
    return trace;
}

inline Trace Walked(const Circle& c) {
    Trace trace;
    auto plot = [&](std::int32_t column, std::int32_t row) { trace.pixels.emplace_back(column, row); };
    trace.clipped = raster::WalkCircle(static_cast<std::int32_t>(c.r), static_cast<std::int32_t>(c.cx),
                                       static_cast<std::int32_t>(c.cy), kWidth, kHeight, plot);
    return trace;
}

inline Wide FloorDiv(Wide numerator, Wide divisor) {  // divisor > 0
    const Wide quotient = numerator / divisor;
    return numerator % divisor != 0 && numerator < 0 ? quotient - 1 : quotient;
}

REFERENCE_WALK inline Trace StepByStepLine(const Line& line) {
    const std::int64_t dx = line.x1 - line.x0, dy = line.y1 - line.y0;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t major = xMajor ? std::abs(dx) : std::abs(dy);
    const std::int64_t minor = xMajor ? std::abs(dy) : std::abs(dx);
    const std::int64_t columnStep = dx >= 0 ? 1 : -1, rowStep = dy >= 0 ? 1 : -1;
    Trace trace;
    std::int64_t x = line.x0, y = line.y0, e = 2 * minor - major;
    trace.Plot(x, y);
    for (std::int64_t step = 0; step < major; ++step) {
        if (e < 0) {
            if (xMajor) x += columnStep; else y += rowStep;
            e += 2 * minor;
        } else {
            x += columnStep;
            y += rowStep;
            e += 2 * (minor - major);
        }
        trace.Plot(x, y);
    }
    return trace;
}

// Step k lands k along the major axis and floor((2 minor k + major) / (2 major))
// along the minor one: the exact line's minor offset, halves rounded up.
REFERENCE_WALK inline Trace ClosedFormLine(const Line& line) {
    const std::int64_t dx = line.x1 - line.x0, dy = line.y1 - line.y0;
    const bool xMajor = std::abs(dx) >= std::abs(dy);
    const std::int64_t major = xMajor ? std::abs(dx) : std::abs(dy);
    const std::int64_t minor = xMajor ? std::abs(dy) : std::abs(dx);
    const std::int64_t majorStart = xMajor ? line.x0 : line.y0;
    const std::int64_t minorStart = xMajor ? line.y0 : line.x0;
    const std::int64_t majorStep = (xMajor ? dx : dy) >= 0 ? 1 : -1;
    const std::int64_t minorStep = (xMajor ? dy : dx) >= 0 ? 1 : -1;
    const std::int64_t majorSize = xMajor ? kWidth : kHeight;
    Trace trace;
    // In the order of k: along the major step's direction.
    for (std::int64_t n = 0; n < majorSize; ++n) {
        const std::int64_t at = majorStep > 0 ? n : majorSize - 1 - n;
        const std::int64_t k = (at - majorStart) * majorStep;
        if (k < 0 || k > major) continue;
        const std::int64_t q = major == 0 ? 0
                                          : static_cast<std::int64_t>(
                                                FloorDiv(Wide{2 * minor} * k + major, 2 * major));
        const std::int64_t across = minorStart + q * minorStep;
        const Pixel pixel = xMajor ? Pixel{at, across} : Pixel{across, at};
        if (pixel.first >= 0 && pixel.first < kWidth && pixel.second >= 0 && pixel.second < kHeight)
            trace.pixels.push_back(pixel);
    }
    // Both ends on the canvas put every pixel between them there too.
    Trace ends;
    ends.Plot(line.x0, line.y0);
    ends.Plot(line.x1, line.y1);
    trace.clipped = ends.clipped;
    return trace;
}

REFERENCE_WALK inline Trace StepByStepCircle(const Circle& c) {
    Trace trace;
    trace.Plot(c.cx, c.cy + c.r);
    trace.Plot(c.cx, c.cy - c.r);
    trace.Plot(c.cx + c.r, c.cy);
    trace.Plot(c.cx - c.r, c.cy);
    std::int64_t i = 0, j = c.r, d = 1 - c.r, ddx = 0, ddy = -2 * c.r;
    while (i < j) {
        if (d >= 0) {
            --j;
            ddy += 2;
            d += ddy;
        }
        ++i;
        ddx += 2;
        d += ddx + 1;
        trace.Plot(c.cx + i, c.cy + j);
        trace.Plot(c.cx - i, c.cy + j);
        trace.Plot(c.cx + i, c.cy - j);
        trace.Plot(c.cx - i, c.cy - j);
        trace.Plot(c.cx + j, c.cy + i);
        trace.Plot(c.cx - j, c.cy + i);
        trace.Plot(c.cx + j, c.cy - i);
        trace.Plot(c.cx - j, c.cy - i);
    }
    return trace;
}

// After pass n the decision value is (n + 1)^2 + j^2 - j - r^2, and a pass
// lowers j when the midpoint (n, j - 1/2) lies outside the circle of squared
// radius r^2 + 1/4. So, but for the last pass, j after pass n is the largest
// j with (2j - 1)^2 <= 4 (r^2 - n^2).
class ClosedFormCircle {
public:
    REFERENCE_WALK explicit ClosedFormCircle(const Circle& c) : c_(c) {
        if (c_.r <= 0) return;
        // Passes run while i < j; the last one starts from the largest such i.
        std::int64_t running = 0, stopped = c_.r;
        while (stopped - running > 1) {
            const std::int64_t middle = running + (stopped - running) / 2;
            if (middle < RegularRow(middle)) running = middle; else stopped = middle;
        }
        lastPass_ = running + 1;
        const std::int64_t j = RegularRow(running);
        const Wide d = Wide{lastPass_} * lastPass_ + Wide{j} * j - j - Wide{c_.r} * c_.r;
        lastRow_ = d >= 0 ? j - 1 : j;
    }

    REFERENCE_WALK Trace Run() const {
        Trace trace;
        trace.Plot(c_.cx, c_.cy + c_.r);
        trace.Plot(c_.cx, c_.cy - c_.r);
        trace.Plot(c_.cx + c_.r, c_.cy);
        trace.Plot(c_.cx - c_.r, c_.cy);
        // A pass puts a pixel on the canvas only if its i is the distance of
        // some canvas column or row from the centre.
        std::vector<std::int64_t> passes;
        for (std::int64_t column = 0; column < kWidth; ++column)
            passes.push_back(std::abs(column - c_.cx));
        for (std::int64_t row = 0; row < kHeight; ++row) passes.push_back(std::abs(row - c_.cy));
        std::sort(passes.begin(), passes.end());
        passes.erase(std::unique(passes.begin(), passes.end()), passes.end());
        const bool axisClipped = trace.clipped;
        std::int64_t onCanvas = 0;
        for (std::int64_t i : passes) {
            if (i < 1 || i > lastPass_) continue;
            const std::int64_t j = i == lastPass_ ? lastRow_ : RegularRow(i);
            const Pixel places[8] = {{i, j}, {-i, j}, {i, -j}, {-i, -j},
                                     {j, i}, {-j, i}, {j, -i}, {-j, -i}};
            for (const Pixel& place : places) {
                const std::size_t before = trace.pixels.size();
                trace.Plot(c_.cx + place.first, c_.cy + place.second);
                onCanvas += static_cast<std::int64_t>(trace.pixels.size() - before);
            }
        }
        trace.clipped = axisClipped || onCanvas < 8 * lastPass_;
        return trace;
    }

private:
    REFERENCE_WALK std::int64_t RegularRow(std::int64_t i) const {
        const Wide room = 4 * (Wide{c_.r} * c_.r - Wide{i} * i);
        std::int64_t low = 0, high = c_.r + 1;  // room < (2 (r + 1) - 1)^2
        while (high - low > 1) {
            const std::int64_t middle = low + (high - low) / 2;
            if (Wide{2 * middle - 1} * (2 * middle - 1) <= room) low = middle; else high = middle;
        }
        return low;
    }

    Circle c_;
    std::int64_t lastPass_ = 0, lastRow_ = 0;
};

}  // namespace reference
