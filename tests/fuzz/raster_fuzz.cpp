// Lines and circles with any 32-bit ends, centres and radii, drawn into a
// guarded canvas and walked with a recorder, against the reference walks of
// support/reference_walk.h: step by step where the shape is short enough to
// walk, and otherwise in closed form. The two kinds of reference are also
// held against each other on the shapes both can do.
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
#include <string>
#include <vector>

#include "../support/reference_walk.h"
#include "graphics/raster.h"
#include "guarded_canvas.h"

namespace {

using namespace reference;

static_assert(kWidth == GuardedCanvas::kWidth && kHeight == GuardedCanvas::kHeight);
// Shapes longer than this are not walked step by step.
constexpr std::int64_t kLongestLineWalk = std::int64_t{1} << 20;
constexpr std::int64_t kLargestCircleWalk = std::int64_t{1} << 18;
constexpr int kMostShapes = 12;

[[noreturn]] void Fail(const char* what, const std::string& shape, const Trace& got,
                       const Trace& want) {
    std::fprintf(stderr, "%s differs for %s: %s\n", what, shape.c_str(),
                 Difference(got, want).c_str());
    std::abort();
}

void Expect(bool holds, const char* what, const std::string& shape) {
    if (holds) return;
    std::fprintf(stderr, "%s for %s\n", what, shape.c_str());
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
    const std::string name = Describe(line);

    const Trace walked = Walked(line);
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
    const std::string name = Describe(circle);

    const Trace walked = Walked(circle);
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
