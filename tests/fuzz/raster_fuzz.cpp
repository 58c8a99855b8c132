// Lines and circles with any 32-bit ends, centres and radii, drawn into a
// guarded canvas and walked with a recorder, against walks written here:
// every step on 64-bit integers where the shape is short enough to walk, and
// otherwise the closed form of where step k (pass n) lands, tried only for the
// steps (passes) that can reach the canvas. The two kinds of reference are
// also held against each other on the shapes both can do.
//
// Checked per shape: the pixels the walk hands out, in order; whether it says
// something was left out; the error code DrawLine or DrawCircle leaves. Per
// input: the canvas equals a model painted from the reference pixels, and
// nothing outside it changed.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "graphics/raster.h"
#include "graphics/raster_walk.h"
#include "guarded_canvas.h"

namespace {

constexpr std::int64_t kWidth = GuardedCanvas::kWidth;
constexpr std::int64_t kHeight = GuardedCanvas::kHeight;
// Shapes longer than this are not walked step by step.
constexpr std::int64_t kLongestLineWalk = std::int64_t{1} << 20;
constexpr std::int64_t kLargestCircleWalk = std::int64_t{1} << 18;
constexpr int kMostShapes = 12;

__extension__ typedef __int128 Wide;

// The references are not what is fuzzed: no coverage feedback from their
// loops, which would otherwise take most of the time.
#define REFERENCE __attribute__((no_sanitize("coverage"), noinline))

using Pixel = std::pair<std::int64_t, std::int64_t>;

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

std::int64_t Abs(std::int64_t value) { return value < 0 ? -value : value; }

Wide FloorDiv(Wide numerator, Wide divisor) {  // divisor > 0
    const Wide quotient = numerator / divisor;
    return numerator % divisor != 0 && numerator < 0 ? quotient - 1 : quotient;
}

// ---- Lines ----------------------------------------------------------------

struct Line {
    std::int64_t x0, y0, x1, y1;
    std::int64_t major() const { return std::max(Abs(x1 - x0), Abs(y1 - y0)); }
};

REFERENCE Trace StepByStepLine(const Line& line) {
    const std::int64_t dx = line.x1 - line.x0, dy = line.y1 - line.y0;
    const bool xMajor = Abs(dx) >= Abs(dy);
    const std::int64_t major = xMajor ? Abs(dx) : Abs(dy), minor = xMajor ? Abs(dy) : Abs(dx);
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
REFERENCE Trace ClosedFormLine(const Line& line) {
    const std::int64_t dx = line.x1 - line.x0, dy = line.y1 - line.y0;
    const bool xMajor = Abs(dx) >= Abs(dy);
    const std::int64_t major = xMajor ? Abs(dx) : Abs(dy), minor = xMajor ? Abs(dy) : Abs(dx);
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

// ---- Circles --------------------------------------------------------------

struct Circle {
    std::int64_t r, cx, cy;
};

REFERENCE Trace StepByStepCircle(const Circle& c) {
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
    REFERENCE explicit ClosedFormCircle(const Circle& c) : c_(c) {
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

    REFERENCE Trace Run() const {
        Trace trace;
        trace.Plot(c_.cx, c_.cy + c_.r);
        trace.Plot(c_.cx, c_.cy - c_.r);
        trace.Plot(c_.cx + c_.r, c_.cy);
        trace.Plot(c_.cx - c_.r, c_.cy);
        // A pass puts a pixel on the canvas only if its i is the distance of
        // some canvas column or row from the centre.
        std::vector<std::int64_t> passes;
        for (std::int64_t column = 0; column < kWidth; ++column)
            passes.push_back(Abs(column - c_.cx));
        for (std::int64_t row = 0; row < kHeight; ++row) passes.push_back(Abs(row - c_.cy));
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
    REFERENCE std::int64_t RegularRow(std::int64_t i) const {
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

// ---- Checks ---------------------------------------------------------------

[[noreturn]] void Fail(const char* what, const char* shape, const Trace& got, const Trace& want) {
    std::size_t at = 0;
    while (at < got.pixels.size() && at < want.pixels.size() && got.pixels[at] == want.pixels[at])
        ++at;
    std::fprintf(stderr, "%s differs for %s: %zu vs %zu pixels, clipped %d vs %d", what, shape,
                 got.pixels.size(), want.pixels.size(), got.clipped, want.clipped);
    if (at < got.pixels.size() || at < want.pixels.size()) {
        std::fprintf(stderr, ", first at pixel %zu:", at);
        if (at < got.pixels.size())
            std::fprintf(stderr, " (%lld, %lld)", (long long)got.pixels[at].first,
                         (long long)got.pixels[at].second);
        else
            std::fprintf(stderr, " nothing");
        if (at < want.pixels.size())
            std::fprintf(stderr, " instead of (%lld, %lld)", (long long)want.pixels[at].first,
                         (long long)want.pixels[at].second);
        else
            std::fprintf(stderr, " instead of nothing");
    }
    std::fprintf(stderr, "\n");
    std::abort();
}

void Expect(bool holds, const char* what, const char* shape) {
    if (holds) return;
    std::fprintf(stderr, "%s for %s\n", what, shape);
    std::abort();
}

// ---- Inputs ---------------------------------------------------------------

std::int32_t Clamp32(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, INT32_MIN, INT32_MAX));
}

// A coordinate, often near the canvas or the ends of the 32-bit range, or
// placed so that the shape passes close to the canvas.
std::int32_t Coordinate(FuzzedDataProvider& data, std::int64_t anchor, std::int64_t size) {
    switch (data.ConsumeIntegralInRange(0, 6)) {
    case 0: return data.ConsumeIntegral<std::int32_t>();
    case 1: return data.ConsumeIntegralInRange<std::int32_t>(-40, static_cast<int>(size) + 40);
    case 2: return INT32_MIN + data.ConsumeIntegralInRange(0, 1000);
    case 3: return INT32_MAX - data.ConsumeIntegralInRange(0, 1000);
    case 4: return Clamp32(anchor + data.ConsumeIntegral<std::int16_t>());
    case 5: return Clamp32(anchor + data.ConsumeIntegral<std::int32_t>() / 1024);
    default: {  // through a point near the canvas, out the other side
        const std::int64_t through = data.ConsumeIntegralInRange<std::int64_t>(-20, size + 20);
        return Clamp32(2 * through - anchor);
    }
    }
}

std::int32_t Radius(FuzzedDataProvider& data) {
    switch (data.ConsumeIntegralInRange(0, 4)) {
    case 0: return data.ConsumeIntegralInRange(-8, 64);
    case 1: return data.ConsumeIntegralInRange<std::int32_t>(0, 1 << 18);
    case 2: return INT32_MAX - data.ConsumeIntegralInRange(0, 1000);
    case 3: return INT32_MIN + data.ConsumeIntegralInRange(0, 1000);
    default: return data.ConsumeIntegral<std::int32_t>();
    }
}

// A centre from which the circle passes near the canvas, or anywhere.
std::int32_t Centre(FuzzedDataProvider& data, std::int32_t radius, std::int64_t size) {
    const std::int64_t near = data.ConsumeIntegralInRange<std::int64_t>(-20, size + 20);
    switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0: return Clamp32(near);
    case 1: return Clamp32(near + radius - data.ConsumeIntegral<std::int16_t>() / 64);
    case 2: return Clamp32(near - radius + data.ConsumeIntegral<std::int16_t>() / 64);
    default: return data.ConsumeIntegral<std::int32_t>();
    }
}

struct Harness {
    GuardedCanvas canvas;
    std::vector<std::uint32_t> model = std::vector<std::uint32_t>(kWidth * kHeight, 0);

    void Paint(const Trace& trace, std::uint32_t color) {
        for (const Pixel& pixel : trace.pixels)
            model[static_cast<std::size_t>(pixel.second * kWidth + pixel.first)] = color;
    }

    // Draws into the canvas as the program would, with `errorCode` set to
    // `pending` before; returns the code left after.
    template <class Draw>
    std::int32_t Drawn(bool unlocked, std::int32_t pending, Draw&& draw) {
        zt2DManager& manager = canvas.manager();
        manager.locked = !unlocked;
        manager.errorCode = pending;
        draw(manager);
        manager.locked = true;
        return manager.errorCode;
    }

    void CheckCanvas() {
        for (std::int32_t row = 0; row < kHeight; ++row) {
            const std::uint32_t* expected = model.data() + static_cast<std::size_t>(row) * kWidth;
            if (std::memcmp(canvas.Row(row), expected, kWidth * 4) == 0) continue;
            for (std::int32_t column = 0; column < kWidth; ++column)
                if (canvas.Pixel(column, row) != expected[column]) {
                    std::fprintf(stderr, "pixel (%d, %d) is %08X, expected %08X\n", column, row,
                                 canvas.Pixel(column, row), expected[column]);
                    std::abort();
                }
        }
        canvas.CheckSurroundings();
    }
};

void FuzzLine(Harness& h, FuzzedDataProvider& data, bool unlocked, std::int32_t pending) {
    const std::int32_t x0 = Coordinate(data, 400, kWidth), y0 = Coordinate(data, 300, kHeight);
    const std::int32_t x1 = Coordinate(data, x0, kWidth), y1 = Coordinate(data, y0, kHeight);
    std::uint32_t color = data.ConsumeIntegral<std::uint32_t>();
    if (color >> 24 == GuardedCanvas::kPattern >> 24) color ^= 0x80000000;  // tell it from padding
    const Line line{x0, y0, x1, y1};
    char name[128];
    std::snprintf(name, sizeof name, "line (%d, %d) to (%d, %d)", x0, y0, x1, y1);

    Trace walked;
    walked.clipped = raster::WalkLine(x0, y0, x1, y1, kWidth, kHeight,
                                      [&](std::int32_t column, std::int32_t row) {
                                          walked.pixels.emplace_back(column, row);
                                      });
    const Trace closedForm = ClosedFormLine(line);
    if (line.major() <= kLongestLineWalk) {
        const Trace stepped = StepByStepLine(line);
        if (!(walked == stepped)) Fail("walk", name, walked, stepped);
        if (!(closedForm == stepped)) Fail("closed form against steps", name, closedForm, stepped);
    } else if (!(walked == closedForm)) {
        Fail("walk against closed form", name, walked, closedForm);
    }

    const std::int32_t code = h.Drawn(unlocked, pending, [&](zt2DManager& manager) {
        DrawLine(manager, x0, y0, x1, y1, color);
    });
    if (unlocked) {
        Expect(code == ERR_NOT_LOCKED, "no ERR_NOT_LOCKED on an unlocked canvas", name);
        return;
    }
    Expect(code == (closedForm.clipped ? ERR_OUT_OF_CANVAS : pending), "wrong error code", name);
    h.Paint(closedForm, color);
}

void FuzzCircle(Harness& h, FuzzedDataProvider& data, bool unlocked, std::int32_t pending) {
    const std::int32_t r = Radius(data);
    const std::int32_t cx = Centre(data, r, kWidth), cy = Centre(data, r, kHeight);
    const Circle circle{r, cx, cy};
    char name[128];
    std::snprintf(name, sizeof name, "circle of radius %d at (%d, %d)", r, cx, cy);

    Trace walked;
    walked.clipped = raster::WalkCircle(r, cx, cy, kWidth, kHeight,
                                        [&](std::int32_t column, std::int32_t row) {
                                            walked.pixels.emplace_back(column, row);
                                        });
    const Trace closedForm = ClosedFormCircle(circle).Run();
    if (r <= kLargestCircleWalk) {
        const Trace stepped = StepByStepCircle(circle);
        if (!(walked == stepped)) Fail("walk", name, walked, stepped);
        if (!(closedForm == stepped)) Fail("closed form against steps", name, closedForm, stepped);
    } else if (!(walked == closedForm)) {
        Fail("walk against closed form", name, walked, closedForm);
    }

    const std::int32_t code = h.Drawn(unlocked, pending, [&](zt2DManager& manager) {
        DrawCircle(manager, r, cx, cy);
    });
    if (unlocked) {
        Expect(code == ERR_NOT_LOCKED, "no ERR_NOT_LOCKED on an unlocked canvas", name);
        return;
    }
    Expect(code == (closedForm.clipped ? ERR_OUT_OF_CANVAS : pending), "wrong error code", name);
    h.Paint(closedForm, MARKER_COLOR);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    static Harness* harness = new Harness;  // one canvas for the whole run
    Harness& h = *harness;
    h.canvas.Clear();
    std::memset(h.model.data(), 0, h.model.size() * sizeof h.model[0]);

    FuzzedDataProvider data(bytes, size);
    for (int shape = 0; shape < kMostShapes && data.remaining_bytes() > 0; ++shape) {
        const std::uint8_t kind = data.ConsumeIntegral<std::uint8_t>();
        const bool unlocked = (kind & 0x1E) == 0x1E;  // one shape in 16
        const std::int32_t pending = kind & 0x20 ? ERR_D3D_CALL : 0;
        if (kind & 1)
            FuzzCircle(h, data, unlocked, pending);
        else
            FuzzLine(h, data, unlocked, pending);
    }
    h.CheckCanvas();
    return 0;
}
