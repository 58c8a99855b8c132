// The pixel walks behind DrawLine and DrawCircle, apart from any canvas memory.
// Each walk hands the pixels it writes to a plot callback, in write order, and
// only those inside a width x height canvas; it returns true when some pixel of
// the walk lay outside and was left out. DrawLine and DrawCircle plot through
// PlotPixel; the tests plot into a recorder, which makes the order visible.
//
// A walk behaves as if it ran with unbounded integers, whatever 32-bit
// coordinates it is given, and its cost follows the pixels that can land on
// the canvas, not the length of the shape: a line to a column near -2^31 jumps
// straight to its first step on the canvas, a circle of radius 2^31 - 1 runs
// only the passes that can put one of their eight pixels on the canvas.
#pragma once

#include <cstdint>

namespace raster {

struct Step {
    std::int32_t column, row;
};

// A line takes the straight step while its error term is negative and the
// diagonal step otherwise. A zero error term takes the diagonal step, which is
// why a line and its reverse can cover different pixels.
struct StepPair {
    Step straight, diagonal;
};

// Indexed by 4 x (1 if x-major) + 2 x (1 if dy >= 0) + (1 if dx >= 0).
inline constexpr StepPair kLineSteps[8] = {
    {{0, -1}, {-1, -1}}, {{0, -1}, {+1, -1}}, {{0, +1}, {-1, +1}}, {{0, +1}, {+1, +1}},
    {{-1, 0}, {-1, -1}}, {{+1, 0}, {+1, -1}}, {{-1, 0}, {-1, +1}}, {{+1, 0}, {+1, +1}},
};

// The stretch of a line's walk that lies on the canvas: its first pixel, the
// error term on arrival there, and how many pixels follow it in one piece.
struct LineSpan {
    StepPair steps;
    std::int64_t straightGain = 0;  // 2 x minor
    std::int64_t diagonalGain = 0;  // 2 x (minor - major)
    std::int32_t column = 0, row = 0;
    std::int64_t error = 0;
    std::int64_t count = 0;  // pixels on the canvas; 0 when none is
    bool clipped = false;    // some pixel of the walk lies outside
};

// Fills in `column`, `row`, `error`, `count` and `clipped` of a span whose
// steps and gains are set, for a line with at least one end off the canvas.
void ClipLineSpan(LineSpan& span, std::int32_t x0, std::int32_t y0, std::int64_t major,
                  std::int64_t minor, bool xMajor, std::uint32_t width, std::uint32_t height);

inline bool InsideCanvas(std::int64_t column, std::int64_t row, std::uint32_t width,
                         std::uint32_t height) {
    return column >= 0 && column < width && row >= 0 && row < height;
}

inline LineSpan LineSpanOnCanvas(std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1, std::uint32_t width, std::uint32_t height) {
    // The differences of two 32-bit coordinates need 33 bits.
    const std::int64_t dx = std::int64_t{x1} - x0;
    const std::int64_t dy = std::int64_t{y1} - y0;
    const std::int64_t absDx = dx < 0 ? -dx : dx;
    const std::int64_t absDy = dy < 0 ? -dy : dy;
    const bool xMajor = absDx >= absDy;
    const std::int64_t major = xMajor ? absDx : absDy;
    const std::int64_t minor = xMajor ? absDy : absDx;

    LineSpan span;
    span.steps = kLineSteps[4 * xMajor + 2 * (dy >= 0) + (dx >= 0)];
    span.straightGain = 2 * minor;
    span.diagonalGain = 2 * (minor - major);
    if (InsideCanvas(x0, y0, width, height) && InsideCanvas(x1, y1, width, height)) {
        // Both ends on the canvas: so is every pixel between them.
        span.column = x0;
        span.row = y0;
        span.error = 2 * minor - major;
        span.count = major + 1;
    } else {
        ClipLineSpan(span, x0, y0, major, minor, xMajor, width, height);
    }
    return span;
}

// Plots the span's first pixel and walks on from it. Both steps of a table
// entry move the major coordinate alike; only the diagonal one moves the
// minor coordinate, so a run of straight steps keeps one row (or column).
template <bool XMajor, class Plot>
void WalkSpan(const LineSpan& span, Plot& plot) {
    const std::int32_t majorStep = XMajor ? span.steps.diagonal.column : span.steps.diagonal.row;
    const std::int32_t minorStep = XMajor ? span.steps.diagonal.row : span.steps.diagonal.column;
    const std::int64_t straightGain = span.straightGain, diagonalGain = span.diagonalGain;
    std::int32_t column = span.column, row = span.row;
    std::int32_t& major = XMajor ? column : row;
    std::int32_t& minor = XMajor ? row : column;
    std::int64_t error = span.error;
    plot(column, row);
    for (std::int64_t steps = span.count - 1; steps > 0;) {
        while (error < 0 && steps > 0) {
            major += majorStep;
            error += straightGain;
            --steps;
            plot(column, row);
        }
        if (steps == 0) break;
        major += majorStep;
        minor += minorStep;
        error += diagonalGain;
        --steps;
        plot(column, row);
    }
}

// The line from (x0, y0) to (x1, y1), both ends included.
template <class Plot>
bool WalkLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
              std::uint32_t width, std::uint32_t height, Plot&& plot) {
    const LineSpan span = LineSpanOnCanvas(x0, y0, x1, y1, width, height);
    if (span.count > 0) {
        if (span.steps.straight.row == 0)
            WalkSpan<true>(span, plot);
        else
            WalkSpan<false>(span, plot);
    }
    return span.clipped;
}

// A run of consecutive circle passes, first to last (pass n has i = n), with
// the j and decision value that the passes before it leave.
struct CircleRun {
    std::int64_t first = 0, last = -1;
    std::int64_t j = 0, decision = 0;
};

// The passes that can put a pixel on the canvas, in at most two runs, in order.
// The passes left out write only outside the canvas.
struct CircleRuns {
    CircleRun runs[2];
    int count = 0;
};

CircleRuns CircleRunsOnCanvas(std::int32_t radius, std::int32_t cx, std::int32_t cy,
                              std::uint32_t width, std::uint32_t height);

// One pass of the midpoint circle: i grows by one, j drops by one when the
// decision value says the circle has moved inwards.
template <class Int>
inline void CircleStep(Int& i, Int& j, Int& d, Int& ddx, Int& ddy) {
    if (d >= 0) {
        --j;
        ddy += 2;
        d += ddy;
    }
    ++i;
    ddx += 2;
    d += ddx + 1;
}

// The eight pixels of one pass, in the order they are written.
template <class Int, class Plot>
inline void PlotOctants(Int cx, Int cy, Int i, Int j, Plot& plot) {
    plot(cx + i, cy + j);
    plot(cx - i, cy + j);
    plot(cx + i, cy - j);
    plot(cx - i, cy - j);
    plot(cx + j, cy + i);
    plot(cx - j, cy + i);
    plot(cx + j, cy - i);
    plot(cx - j, cy - i);
}

template <class Plot>
bool WalkCircle(std::int32_t radius, std::int32_t cx, std::int32_t cy, std::uint32_t width,
                std::uint32_t height, Plot&& plot) {
    const std::int64_t r = radius;
    if (r >= 0 && InsideCanvas(cx - r, cy - r, width, height) &&
        InsideCanvas(cx + r, cy + r, width, height)) {
        // The whole circle is on the canvas, so 32-bit sums cannot overflow.
        plot(cx, cy + radius);
        plot(cx, cy - radius);
        plot(cx + radius, cy);
        plot(cx - radius, cy);
        std::int32_t i = 0, j = radius, d = 1 - radius, ddx = 0, ddy = -2 * radius;
        while (i < j) {
            CircleStep(i, j, d, ddx, ddy);
            PlotOctants(cx, cy, i, j, plot);
        }
        return false;
    }

    // Off this path at least one axis pixel is outside the canvas, unless the
    // radius is negative and there are no passes; either way the axis pixels
    // tell whether the walk left something out.
    bool clipped = false;
    auto plotIfInside = [&](std::int64_t column, std::int64_t row) {
        if (InsideCanvas(column, row, width, height))
            plot(static_cast<std::int32_t>(column), static_cast<std::int32_t>(row));
        else
            clipped = true;
    };
    const std::int64_t x = cx, y = cy;
    plotIfInside(x, y + r);
    plotIfInside(x, y - r);
    plotIfInside(x + r, y);
    plotIfInside(x - r, y);

    const CircleRuns passes = CircleRunsOnCanvas(radius, cx, cy, width, height);
    for (int n = 0; n < passes.count; ++n) {
        const CircleRun& run = passes.runs[n];
        std::int64_t i = run.first - 1, j = run.j, d = run.decision;
        std::int64_t ddx = 2 * i, ddy = -2 * j;
        for (std::int64_t pass = run.first; pass <= run.last; ++pass) {
            CircleStep(i, j, d, ddx, ddy);
            PlotOctants(x, y, i, j, plotIfInside);
        }
    }
    return clipped;
}

}  // namespace raster
