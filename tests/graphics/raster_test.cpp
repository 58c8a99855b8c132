/*
 * Tests line and circle rasterisation into a locked 800x600 canvas. Each walk is first checked as
 * a trace of pixel steps, produced by Walked from the reference helpers, against a table, a plain
 * step-by-step walk or a closed-form formula. The real DrawLine or DrawCircle then runs on a
 * CanvasFixture, and the test compares the set of changed pixels, the error code and the untouched
 * row padding. Pixels off the canvas are refused with ERR_OUT_OF_CANVAS while the rest still draw,
 * and an unlocked canvas is left alone with ERR_NOT_LOCKED. Random tests put endpoints and centres
 * anywhere in 32 bits, where the walks must skip whole stretches that lie off the canvas.
 */
#include "graphics/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "support/canvas_fixture.h"
#include "support/reference_walk.h"

namespace {

using namespace reference;

constexpr std::int32_t kMin = INT32_MIN;
constexpr std::int32_t kMax = INT32_MAX;

using Pixels = std::vector<Pixel>;

// Shifts a circle's trace so its pixels become offsets from the centre, and tables can then list
// them independently of where the circle was drawn.
Pixels Offsets(const Pixels& pixels, std::int64_t cx, std::int64_t cy) {
    Pixels offsets;
    for (const Pixel& pixel : pixels) offsets.emplace_back(pixel.first - cx, pixel.second - cy);
    return offsets;
}

// The canvas after drawing: each of `pixels` holds `color`, nothing else changed.
std::vector<std::string> CanvasWith(const Pixels& pixels, std::uint32_t color) {
    // Sorting by row then column and dropping repeats matches what the canvas can show, because a
    // walk can write one pixel more than once; a pixel becomes text such as "(10, 10)=80FF0001".
    Pixels sorted = pixels;
    std::sort(sorted.begin(), sorted.end(), [](const Pixel& a, const Pixel& b) {
        return std::tie(a.second, a.first) < std::tie(b.second, b.first);
    });
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::vector<std::string> texts;
    for (const Pixel& pixel : sorted) {
        char text[48];
        std::snprintf(text, sizeof text, "(%lld, %lld)=%08X", (long long)pixel.first,
                      (long long)pixel.second, color);
        texts.emplace_back(text);
    }
    return texts;
}

// clipped means at least one step of the walk fell off the canvas; those steps are refused and the
// ones on the canvas are still written in walk order.
TEST(DrawLine, WritesEachPixelOfItsWalkInOrder) {
    struct Case {
        std::int32_t x0, y0, x1, y1;
        Pixels pixels;
        bool clipped;
    };
    const std::vector<Case> cases = {
        {10, 10, 10, 10, {{10, 10}}, false},
        {10, 10, 20, 10,
         {{10, 10}, {11, 10}, {12, 10}, {13, 10}, {14, 10}, {15, 10}, {16, 10}, {17, 10},
          {18, 10}, {19, 10}, {20, 10}},
         false},
        {20, 10, 10, 10,
         {{20, 10}, {19, 10}, {18, 10}, {17, 10}, {16, 10}, {15, 10}, {14, 10}, {13, 10},
          {12, 10}, {11, 10}, {10, 10}},
         false},
        {10, 10, 15, 15, {{10, 10}, {11, 11}, {12, 12}, {13, 13}, {14, 14}, {15, 15}}, false},
        {10, 10, 13, 11, {{10, 10}, {11, 10}, {12, 11}, {13, 11}}, false},
        // A zero error term takes the diagonal step, so the reverse differs.
        {10, 10, 16, 13, {{10, 10}, {11, 11}, {12, 11}, {13, 12}, {14, 12}, {15, 13}, {16, 13}},
         false},
        {16, 13, 10, 10, {{16, 13}, {15, 12}, {14, 12}, {13, 11}, {12, 11}, {11, 10}, {10, 10}},
         false},
        {10, 10, 11, 12, {{10, 10}, {11, 11}, {11, 12}}, false},
        // Each border, and two corners entered in the middle of a walk.
        {-2, 5, 3, 5, {{0, 5}, {1, 5}, {2, 5}, {3, 5}}, true},
        {797, 5, 802, 5, {{797, 5}, {798, 5}, {799, 5}}, true},
        {5, -3, 5, 2, {{5, 0}, {5, 1}, {5, 2}}, true},
        {5, 597, 5, 602, {{5, 597}, {5, 598}, {5, 599}}, true},
        {-3, -1, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}, true},
        {797, 598, 803, 600, {{797, 598}, {798, 598}, {799, 599}}, true},
        {-5, -5, -1, 700, {}, true},
        // Ends anywhere in 32 bits.
        {kMin, kMin, kMax, kMax, {}, true},  // filled in below: the main diagonal
        {kMax, 0, kMin, 0, {}, true},        // filled in below: row 0 from the right
        {kMin, 7, kMin, 7, {}, true},
        {kMin, kMin, kMin, kMax, {}, true},
    };
    // Each case is copied because the two lines with 32-bit ends get their long pixel lists here:
    // the diagonal from kMin to kMax crosses (k, k) for k from 0 to 599, and the row-0 line enters
    // at column 799 and runs left to 0.
    for (Case c : cases) {
        if (c.x0 == kMin && c.y0 == kMin && c.x1 == kMax)
            for (std::int64_t k = 0; k < 600; ++k) c.pixels.emplace_back(k, k);
        if (c.x0 == kMax && c.y0 == 0)
            for (std::int64_t k = 799; k >= 0; --k) c.pixels.emplace_back(k, 0);
        const Line line{c.x0, c.y0, c.x1, c.y1};
        const std::string name = Describe(line);
        // Difference returns an empty string when the two traces agree.
        EXPECT_EQ(Difference(Walked(line), {c.pixels, c.clipped}), "") << name;

        CanvasFixture canvas;
        // The colour carries alpha 0x80 and must be stored exactly as given, with no blending on
        // the canvas.
        DrawLine(canvas.manager(), c.x0, c.y0, c.x1, c.y1, 0x80FF0001);
        EXPECT_EQ(canvas.WrittenPixels(), CanvasWith(c.pixels, 0x80FF0001)) << name;
        EXPECT_EQ(canvas.manager().errorCode, c.clipped ? ERR_OUT_OF_CANVAS : 0) << name;
        EXPECT_TRUE(canvas.PaddingUntouched()) << name;
    }
}

// The callback runs only for canvas pixels, so each line from (400, 300) to column kMin yields the
// 401 columns from 400 down to 0.
TEST(DrawLine, LongLineFromTheCentreCostsOnlyItsCanvasPixels) {
    std::int64_t plotted = 0;
    for (int n = 0; n < 1000; ++n)  // would take hours if each walked 2^31 steps
        raster::WalkLine(400, 300, kMin, 300, kWidth, kHeight,
                         [&](std::int32_t, std::int32_t) { ++plotted; });
    EXPECT_EQ(plotted, 1000 * 401);
}

// Each pass writes a group of four or eight mirrored offsets, and later passes may repeat earlier
// pixels; radius 0 writes the centre four times, and a negative radius writes only the first group
// with its signs reversed.
TEST(DrawCircle, WritesThePassesInOrder) {
    struct Case {
        std::int32_t radius;
        Pixels offsets;
    };
    const std::vector<Case> cases = {
        {2,
         {{0, 2}, {0, -2}, {2, 0}, {-2, 0},
          {1, 2}, {-1, 2}, {1, -2}, {-1, -2}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1},
          {2, 1}, {-2, 1}, {2, -1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}}},
        {4,
         {{0, 4}, {0, -4}, {4, 0}, {-4, 0},
          {1, 4}, {-1, 4}, {1, -4}, {-1, -4}, {4, 1}, {-4, 1}, {4, -1}, {-4, -1},
          {2, 3}, {-2, 3}, {2, -3}, {-2, -3}, {3, 2}, {-3, 2}, {3, -2}, {-3, -2},
          {3, 3}, {-3, 3}, {3, -3}, {-3, -3}, {3, 3}, {-3, 3}, {3, -3}, {-3, -3}}},
        {0, {{0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {-3, {{0, -3}, {0, 3}, {-3, 0}, {3, 0}}},
    };
    for (const Case& c : cases) {
        const Trace trace = Walked(Circle{c.radius, 100, 200});
        EXPECT_EQ(Difference({Offsets(trace.pixels, 100, 200), trace.clipped}, {c.offsets, false}),
                  "")
            << "radius " << c.radius;

        CanvasFixture canvas;
        DrawCircle(canvas.manager(), c.radius, 100, 200);
        // DrawCircle takes no colour and always writes MARKER_COLOR.
        EXPECT_EQ(canvas.WrittenPixels(), CanvasWith(trace.pixels, MARKER_COLOR))
            << "radius " << c.radius;
        EXPECT_EQ(canvas.manager().errorCode, 0);
    }
}

TEST(DrawCircle, KeepsThePixelsOnTheCanvas) {
    constexpr std::int32_t kHuge = kMax;
    // Radius 2^31 - 1 with the lowest point of the circle at (400, 300): for
    // the 400 passes on either side j stays at the radius, so they run along row 300.
    Pixels alongRow300 = {{400, 300}};
    // Each pass adds its right pixel and then its left one; 400 + i < 800 holds up to i = 399, so
    // the last pass adds only (0, 300).
    for (std::int64_t i = 1; i <= 400; ++i) {
        if (400 + i < kWidth) alongRow300.emplace_back(400 + i, 300);
        alongRow300.emplace_back(400 - i, 300);
    }
    // The same circle with its rightmost point at (0, 300).
    Pixels alongColumn0 = {{0, 300}};
    // 300 + i < 600 holds up to i = 299, so the last pass adds only (0, 0).
    for (std::int64_t i = 1; i <= 300; ++i) {
        if (300 + i < kHeight) alongColumn0.emplace_back(0, 300 + i);
        alongColumn0.emplace_back(0, 300 - i);
    }
    struct Case {
        std::int32_t radius, cx, cy;
        Pixels pixels;
    };
    const std::vector<Case> cases = {
        // Across the top-left corner.
        {2, 0, 1, {{0, 3}, {2, 1}, {1, 3}, {2, 2}, {2, 0}, {2, 2}, {2, 0}, {1, 3}}},
        // Across the bottom-right corner, negative radius.
        {-1, 799, 599, {{799, 598}, {798, 599}}},
        // Pass 16 and the last pass, 17, each reach (0, 0); the last pass
        // leaves j one above what the arc rule gives for the passes before it.
        {23, -17, -16, {{0, 0}, {0, 0}}},
        {kHuge, 400, 300 - kHuge, alongRow300},
        {kHuge, -kHuge, 300, alongColumn0},
        {kHuge, 400, 300, {}},
        {kHuge, kMin, kMin, {}},
        {kMin, 400, 300, {}},
        {kMin, kMax, kMax, {}},
    };
    // Every case here crosses the canvas edge, so each must end with ERR_OUT_OF_CANVAS, even the
    // cases that write nothing.
    for (const Case& c : cases) {
        const Circle circle{c.radius, c.cx, c.cy};
        const std::string name = Describe(circle);
        EXPECT_EQ(Difference(Walked(circle), {c.pixels, true}), "") << name;

        CanvasFixture canvas;
        DrawCircle(canvas.manager(), c.radius, c.cx, c.cy);
        EXPECT_EQ(canvas.WrittenPixels(), CanvasWith(c.pixels, MARKER_COLOR)) << name;
        EXPECT_EQ(canvas.manager().errorCode, ERR_OUT_OF_CANVAS) << name;
    }
}

// The error code is reset before each probe so that each refusal shows on its own; only (799, 599)
// may reach the canvas.
TEST(PlotPixel, WritesInsideAndRefusesOutside) {
    CanvasFixture canvas;
    zt2DManager& manager = canvas.manager();
    PlotPixel(manager, 799, 599, 0xFF00FF00);
    EXPECT_EQ(manager.errorCode, 0);
    for (auto [column, row] : {Pixel{800, 0}, Pixel{0, 600}, Pixel{-1, 0}, Pixel{0, -1},
                               Pixel{kMin, 0}, Pixel{0, kMax}}) {
        manager.errorCode = 0;
        PlotPixel(manager, static_cast<std::int32_t>(column), static_cast<std::int32_t>(row),
                  0xFFFFFFFF);
        EXPECT_EQ(manager.errorCode, ERR_OUT_OF_CANVAS) << column << ", " << row;
    }
    EXPECT_EQ(canvas.WrittenPixels(), std::vector<std::string>{"(799, 599)=FF00FF00"});
    EXPECT_TRUE(canvas.PaddingUntouched());
}

// With a pitch of 4096 the line writes (0, 0), (1, 1) and (2, 1), at byte offsets 0, 4096 + 4 and
// 4096 + 8.
TEST(DrawLine, RowsFollowThePitch) {
    CanvasFixture canvas(4096);
    DrawLine(canvas.manager(), 0, 0, 2, 1, 0xFF123456);
    const auto* bytes = static_cast<const unsigned char*>(canvas.manager().lockedRect.bits);
    for (std::size_t offset : {0, 4096 + 4, 4096 + 8}) {
        std::uint32_t word;
        std::memcpy(&word, bytes + offset, sizeof word);
        EXPECT_EQ(word, 0xFF123456u) << "byte offset " << offset;
    }
    EXPECT_EQ(canvas.WrittenPixels().size(), 3u);
    EXPECT_TRUE(canvas.PaddingUntouched());
}

// The second line draws without a refusal but does not reset the code, so GetError still returns
// the first line's ERR_OUT_OF_CANVAS once and then 0.
TEST(DrawLine, TheLatestRefusalStaysRecorded) {
    CanvasFixture canvas;
    DrawLine(canvas.manager(), -2, 5, 3, 5, 0xFFFFFFFF);  // refused first, then written
    DrawLine(canvas.manager(), 10, 10, 20, 20, 0xFFFFFFFF);
    EXPECT_EQ(canvas.manager().GetError(), ERR_OUT_OF_CANVAS);
    EXPECT_EQ(canvas.manager().GetError(), 0);
}

// The lock check wins even for shapes that are off the canvas: the code is ERR_NOT_LOCKED, not
// ERR_OUT_OF_CANVAS, and no pixel changes.
TEST(Drawing, AnUnlockedCanvasIsLeftAlone) {
    struct Case {
        const char* name;
        void (*draw)(zt2DManager&);
    };
    const Case cases[] = {
        {"line", [](zt2DManager& m) { DrawLine(m, 10, 10, 20, 15, 0xFFFFFFFF); }},
        {"line off the canvas", [](zt2DManager& m) { DrawLine(m, -10, 10, 20, 15, 0xFFFFFFFF); }},
        {"circle", [](zt2DManager& m) { DrawCircle(m, 4, 100, 100); }},
        {"circle off the canvas", [](zt2DManager& m) { DrawCircle(m, 4, 0, 0); }},
    };
    for (const Case& c : cases) {
        CanvasFixture canvas;
        canvas.manager().locked = false;
        c.draw(canvas.manager());
        EXPECT_EQ(canvas.manager().errorCode, ERR_NOT_LOCKED) << c.name;
        EXPECT_TRUE(canvas.WrittenPixels().empty()) << c.name;
    }
}

// The walks skip what lies off the canvas; they must still write exactly what
// walking every step would.
TEST(RasterWalks, MatchAStepByStepWalkOnRandomLines) {
    std::mt19937_64 random(20240611);
    auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    struct Spread {
        std::int64_t margin;  // ends this far around the canvas
        int lines;
        bool checkFormula;
    };
    // Margins of 0, 300, 5000 and 2^20 place the ends on the canvas, near it, and far outside it;
    // the closed form is checked only for the two middle spreads.
    for (Spread spread : {Spread{0, 2000, false}, Spread{300, 20000, true},
                          Spread{5000, 2000, true}, Spread{1 << 20, 80, false}}) {
        for (int n = 0; n < spread.lines; ++n) {
            const std::int64_t m = spread.margin;
            const std::int64_t x0 = between(-m, kWidth - 1 + m), y0 = between(-m, kHeight - 1 + m);
            const std::int64_t x1 = between(-m, kWidth - 1 + m), y1 = between(-m, kHeight - 1 + m);
            const Line line{x0, y0, x1, y1};
            const Trace stepped = StepByStepLine(line);
            ASSERT_EQ(Difference(Walked(line), stepped), "") << Describe(line);
            if (spread.checkFormula) {  // the closed form stands in for the walk
                ASSERT_EQ(Difference(ClosedFormLine(line), stepped), "") << Describe(line);
            }
        }
    }
}

// Ends are drawn near kMin, near kMax or anywhere in 32 bits, and only the closed form is compared
// with the walk here.
TEST(RasterWalks, MatchTheStepFormulaOnLinesAcross32Bits) {
    std::mt19937_64 random(977);
    auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    auto extreme = [&] {
        switch (between(0, 2)) {
            case 0: return between(kMin, kMin + 1000);
            case 1: return between(kMax - 1000, kMax);
            default: return between(kMin, kMax);
        }
    };
    auto clamp = [](std::int64_t v) { return std::clamp<std::int64_t>(v, kMin, kMax); };
    for (int n = 0; n < 3000; ++n) {
        std::int64_t x0 = extreme(), y0 = extreme(), x1, y1;
        const std::int64_t px = between(-20, kWidth + 20), py = between(-20, kHeight + 20);
        switch (n % 3) {
            case 0:  // to a point near the canvas
                x1 = px, y1 = py;
                break;
            case 1:  // through a point near the canvas, out the other side
                // Reflecting x0 through the point, 2 * p - x0, makes the line pass through that
                // point unless the clamp into 32 bits moves the far end.
                x1 = clamp(2 * px - x0), y1 = clamp(2 * py - y0);
                break;
            default:  // anywhere
                x1 = extreme(), y1 = extreme();
        }
        // Swapping the ends on odd n runs each kind of line in both directions; since n % 3 and n
        // % 2 repeat every six lines, all six combinations occur.
        if (n % 2) std::swap(x0, x1), std::swap(y0, y1);
        const Line line{x0, y0, x1, y1};
        ASSERT_EQ(Difference(Walked(line), ClosedFormLine(line)), "") << Describe(line);
    }
}

TEST(RasterWalks, MatchAStepByStepWalkOnRandomCircles) {
    std::mt19937_64 random(4711);
    auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    struct Spread {
        std::int64_t largestRadius;
        int circles;
        int checkFormulaEvery;
    };
    for (Spread spread : {Spread{700, 4000, 400}, Spread{1 << 20, 40, 8}}) {
        for (int n = 0; n < spread.circles; ++n) {
            // The radius starts at -3, so zero and negative radii are covered too.
            const std::int64_t r = between(-3, spread.largestRadius);
            std::int64_t cx, cy;
            // The centre sits r * (cos, sin) away from a point near the canvas, so the circle
            // passes close to that point.
            if (n % 2) {  // the circle crosses a point near the canvas
                const double angle = between(0, 6283) / 1000.0;
                cx = between(-10, kWidth + 10) + static_cast<std::int64_t>(r * std::cos(angle));
                cy = between(-10, kHeight + 10) + static_cast<std::int64_t>(r * std::sin(angle));
            } else {
                cx = between(-r - 100, kWidth + r + 100);
                cy = between(-r - 100, kHeight + r + 100);
            }
            const Circle circle{r, cx, cy};
            const Trace stepped = StepByStepCircle(circle);
            ASSERT_EQ(Difference(Walked(circle), stepped), "") << Describe(circle);
            // The closed form is checked on one circle in every checkFormulaEvery, on those where
            // n leaves remainder 1.
            if (n % spread.checkFormulaEvery == 1) {  // the closed form stands in for the walk
                ASSERT_EQ(Difference(ClosedFormCircle(circle).Run(), stepped), "")
                    << Describe(circle);
            }
        }
    }
}

TEST(RasterWalks, MatchThePassFormulaOnCirclesAcross32Bits) {
    std::mt19937_64 random(31337);
    auto between = [&](std::int64_t low, std::int64_t high) {
        return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    // n counts only accepted circles, so exactly 24 are checked.
    for (int n = 0; n < 24;) {
        // Every third circle has a radius within 50 of kMax and the rest lie between 2^30 and
        // kMax.
        const std::int64_t r = n % 3 ? between(std::int64_t{1} << 30, kMax) : between(kMax - 50, kMax);
        const double angle = between(0, 6283) / 1000.0;
        const std::int64_t cx = between(-5, kWidth + 5) - static_cast<std::int64_t>(r * std::cos(angle));
        const std::int64_t cy = between(-5, kHeight + 5) - static_cast<std::int64_t>(r * std::sin(angle));
        // A centre outside 32 bits is drawn again instead of being clamped, since clamping would
        // move the circle off the point near the canvas.
        if (cx < kMin || cx > kMax || cy < kMin || cy > kMax) continue;
        ++n;
        const Circle circle{r, cx, cy};
        ASSERT_EQ(Difference(Walked(circle), ClosedFormCircle(circle).Run()), "")
            << Describe(circle);
    }
}

}  // namespace
