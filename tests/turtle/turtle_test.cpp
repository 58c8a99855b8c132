/*
 * Checks ztTurtle through the TurtleTest fixture, whose turtle draws through an 800 by 600
 * canvas's manager. Position (0, 0) falls on pixel (400, 300); x grows to the right and y grows
 * upwards, so a larger y gives a smaller row. Each test moves, turns or stamps the turtle and
 * compares the written pixels with an ExpectedCanvas built from runs and circles. Cases that need
 * an empty canvas make a fresh CanvasFixture and point turtle().manager at it.
 */
#include "turtle/turtle.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "turtle/turtle_fixture.h"

namespace {

// The starting pen colour, with all four bytes set.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
constexpr double kPi = 3.141592653589793;

// Covers every field Reset restores except manager, which callers check on their own.
void ExpectStartingState(ztTurtle& turtle) {
    EXPECT_EQ(turtle.x, 0.0);
    EXPECT_EQ(turtle.y, 0.0);
    EXPECT_EQ(turtle.heading, 0.0);
    EXPECT_EQ(turtle.color, kWhite);
    EXPECT_TRUE(turtle.penDown);
}

TEST_F(TurtleTest, StartsAndResetsAtTheCentreFacingRightWithAWhitePenDown) {
    ExpectStartingState(turtle());
    EXPECT_EQ(turtle().manager, &canvas.manager());

    // A zero-length move still writes the one pixel under the turtle, which shows that the pen
    // starts down at pixel (400, 300).
    turtle().MoveForward(0);
    EXPECT_EQ(canvas.WrittenPixels(), std::vector<std::string>{"(400, 300)=FFFFFFFF"});

    turtle().x = 12.5;
    turtle().y = -7.25;
    turtle().heading = 2.0;
    turtle().color = 0xFF123456;
    turtle().penDown = false;
    turtle().Reset();
    ExpectStartingState(turtle());
    EXPECT_EQ(turtle().manager, &canvas.manager());
    EXPECT_EQ(canvas.WrittenPixels().size(), 1u) << "Reset neither draws nor clears";
}

// Heading is kept in radians while TurnLeft returns degrees. After 135 degrees a 10-step move
// shifts each axis by 5√2 ≈ 7.07, so (100, 50) becomes about (92.93, 57.07), which is pixel (492,
// 242).
TEST_F(TurtleTest, WalksTheWorkedExamplePixelByPixel) {
    const double root = 5.0 * std::sqrt(2.0);

    turtle().MoveForward(100);
    EXPECT_EQ(turtle().x, 100.0);
    EXPECT_EQ(turtle().y, 0.0);
    EXPECT_DOUBLE_EQ(turtle().TurnLeft(90), 90.0);
    EXPECT_EQ(turtle().heading, 1.5707963267948966);
    turtle().MoveForward(50);
    EXPECT_EQ(turtle().x, 100.0);
    EXPECT_EQ(turtle().y, 50.0);
    EXPECT_DOUBLE_EQ(turtle().TurnLeft(45), 135.0);
    EXPECT_DOUBLE_EQ(turtle().heading, 3 * kPi / 4);
    turtle().MoveForward(10);
    EXPECT_NEAR(turtle().x, 100.0 - root, 1e-12);
    EXPECT_NEAR(turtle().y, 50.0 + root, 1e-12);
    turtle().StampTurtle();

    const std::uint32_t marker = MARKER_COLOR;
    ExpectedCanvas expected;
    // Runs count both ends: 400 through 500 is 101 pixels. The stamp adds a radius-4 circle at the
    // turtle, a marker line of 8 more pixels to the tip 10 steps ahead, and a radius-2 circle
    // there.
    expected.Run(400, 300, +1, 0, 101, kWhite)   // (400, 300) to (500, 300)
        .Run(500, 300, 0, -1, 51, kWhite)        // up to (500, 250)
        .Run(500, 250, -1, -1, 9, kWhite)        // to (492, 242)
        .Circle(4, 492, 242)
        .Run(492, 242, -1, -1, 8, marker)        // to the tip (485, 235)
        .Circle(2, 485, 235);
    // An empty string from FirstDifference means the two pixel lists match.
    EXPECT_EQ(FirstDifference(canvas.WrittenPixels(), expected.Pixels()), "");
    EXPECT_TRUE(canvas.PaddingUntouched());
}

// Truncation applies to the shifted value, not to the position. For x = -400.5 the shift gives
// -0.5, which truncates to column 0. For y = -0.9, 300.9 gives row 300.
TEST_F(TurtleTest, MapsPositionsToPixelsByTruncatingTowardZero) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double x, y;
        const char* pixel;  // nullptr: off the canvas
    } cases[] = {
        {0.9, -0.9, "(400, 300)=FFFFFFFF"},
        {-0.9, 0.9, "(399, 299)=FFFFFFFF"},
        {-400.5, 0, "(0, 300)=FFFFFFFF"},
        {0, 300.5, "(400, 0)=FFFFFFFF"},
        {399.9, -299.9, "(799, 599)=FFFFFFFF"},
        {400, 0, nullptr},
        {-401, 0, nullptr},
        {0, -300, nullptr},
        {0, 301, nullptr},
        {1e10, 0, nullptr},
        {-1e10, 0, nullptr},
        {0, nan, nullptr},
    };
    // Each case uses its own canvas, so the pixel list and errorCode come from this one move
    // alone. An off-canvas or NaN position writes nothing and sets ERR_OUT_OF_CANVAS.
    for (const auto& c : cases) {
        CanvasFixture fresh;
        turtle().manager = &fresh.manager();
        turtle().x = c.x;
        turtle().y = c.y;
        turtle().MoveForward(0);
        const std::vector<std::string> expected =
            c.pixel ? std::vector<std::string>{c.pixel} : std::vector<std::string>{};
        EXPECT_EQ(fresh.WrittenPixels(), expected) << "at (" << c.x << ", " << c.y << ")";
        EXPECT_EQ(fresh.manager().errorCode, c.pixel ? 0 : ERR_OUT_OF_CANVAS);
    }
}

TEST_F(TurtleTest, MovesWithThePenUpWithoutDrawing) {
    turtle().penDown = false;
    turtle().MoveForward(5);
    turtle().MoveTo(-20, 10);
    EXPECT_TRUE(canvas.WrittenPixels().empty());
    EXPECT_EQ(turtle().x, -20.0);
    EXPECT_EQ(turtle().y, 10.0);

    turtle().penDown = true;
    // At heading 0 a negative distance walks left. From (-20, 10), which is column 380 and row
    // 290, two steps back reach column 378, so three pixels are written.
    turtle().MoveForward(-2);
    ExpectedCanvas expected;
    expected.Run(378, 290, +1, 0, 3, kWhite);  // from (380, 290) back to (378, 290)
    EXPECT_EQ(FirstDifference(canvas.WrittenPixels(), expected.Pixels()), "");
}

// The start (0.7, -1.6) truncates to column 400 and row 301. The target (10, -1) lands on column
// 410 of the same row, which gives 11 pixels. The stored position becomes the target exactly.
TEST_F(TurtleTest, MoveToStartsAtTheTruncatedPixelAndEndsExactlyOnTheTarget) {
    turtle().x = 0.7;
    turtle().y = -1.6;
    turtle().color = 0xFF00FF00;
    turtle().MoveTo(10, -1);
    EXPECT_EQ(turtle().x, 10.0);
    EXPECT_EQ(turtle().y, -1.0);
    ExpectedCanvas expected;
    expected.Run(400, 301, +1, 0, 11, 0xFF00FF00);
    EXPECT_EQ(FirstDifference(canvas.WrittenPixels(), expected.Pixels()), "");
}

// Adding 400 to kMax overflows the column past 2^31 - 1, so the column becomes -2^31 and the line
// runs leftwards across 401 pixels. Likewise 300 + 2147483348 = 2^31 gives row -2^31, so the line
// runs up to row 0.
TEST_F(TurtleTest, MoveToMapsATargetBeyond32BitsToTheMinimumColumnOrRow) {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    const struct {
        bool penDown;
        std::int32_t x, y;
        ExpectedCanvas pixels;
    } cases[] = {
        {true, kMax - 400, 0, ExpectedCanvas().Run(400, 300, +1, 0, 400, kWhite)},  // column 2^31 - 1
        {true, kMax, 0, ExpectedCanvas().Run(0, 300, +1, 0, 401, kWhite)},  // column -2^31: leftwards
        {true, 0, -2147483348, ExpectedCanvas().Run(400, 0, 0, +1, 301, kWhite)},  // row -2^31
        {false, kMax, kMin, ExpectedCanvas()},
    };
    for (const auto& c : cases) {
        CanvasFixture fresh;
        turtle().manager = &fresh.manager();
        turtle().Reset();
        turtle().penDown = c.penDown;
        turtle().MoveTo(c.x, c.y);
        EXPECT_EQ(FirstDifference(fresh.WrittenPixels(), c.pixels.Pixels()), "") << c.x << ", " << c.y;
        // The stored position keeps the requested values even when the pixel was mapped elsewhere.
        EXPECT_EQ(turtle().x, static_cast<double>(c.x));
        EXPECT_EQ(turtle().y, static_cast<double>(c.y));
    }
}

// A turn adds or subtracts, then wraps only once. So 900 becomes 540, a result below 0 gains 360,
// and 0 - 450 ends at -90. SetAngle stores its degrees unwrapped. A result within rounding of 0
// snaps to 0.
TEST_F(TurtleTest, TurnsWrapOnceSnapNearZeroAndSetsAreTakenAsGiven) {
    struct Step {
        char kind;  // 'L'eft, 'R'ight or 'S'et
        std::int32_t degrees;
    };
    const struct {
        std::vector<Step> steps;
        std::vector<double> reported;  // one per turn
        double heading;
    } cases[] = {
        {{{'L', 90}, {'L', 90}, {'L', 90}, {'L', 90}}, {90, 180, 270, 0}, 0.0},
        {{{'L', 360}}, {0}, 0.0},
        {{{'L', 900}}, {540}, 3 * kPi},
        {{{'S', 720}, {'L', 0}}, {360}, 2 * kPi},
        {{{'L', -90}}, {-90}, -kPi / 2},
        {{{'L', 7}, {'L', 353}}, {7, 0}, 0.0},  // 8.9e-16 before the snap
        {{{'S', -90}}, {}, -kPi / 2},
        {{{'S', -90}, {'L', 0}}, {-90}, -kPi / 2},
        {{{'S', 400}}, {}, 400 * 0.017453292519943295},
        {{{'R', 90}}, {270}, 3 * kPi / 2},
        {{{'R', 360}}, {0}, 0.0},
        {{{'R', 450}}, {-90}, -kPi / 2},
        {{{'R', -90}}, {90}, kPi / 2},
        {{{'R', -400}}, {400}, 400 * 0.017453292519943295},
        {{{'L', 90}, {'R', 90}}, {90, 0}, 0.0},
        // A result just below 0 gains a full turn first and so escapes the snap.
        {{{'L', 1}, {'L', 5}, {'R', 6}}, {1, 6, 360}, 2 * kPi},
    };
    for (const auto& c : cases) {
        // Reset before each case so every sequence starts from heading 0.
        turtle().Reset();
        std::vector<double> reported;
        for (const Step& step : c.steps) {
            if (step.kind == 'L') reported.push_back(turtle().TurnLeft(step.degrees));
            if (step.kind == 'R') reported.push_back(turtle().TurnRight(step.degrees));
            if (step.kind == 'S') turtle().SetAngle(step.degrees);
        }
        ASSERT_EQ(reported.size(), c.reported.size());
        for (std::size_t i = 0; i < reported.size(); ++i)
            EXPECT_DOUBLE_EQ(reported[i], c.reported[i]) << "case ending at heading " << c.heading;
        EXPECT_DOUBLE_EQ(turtle().heading, c.heading);
    }
}

// The stamp ignores the pen colour and penDown, always using MARKER_COLOR. It leaves position,
// heading, pen and colour unchanged. The marker line spans 11 pixels to a tip 10 steps ahead, so
// heading π/2 puts the tip at row 290.
TEST_F(TurtleTest, StampsTheMarkerInItsOwnColourWhateverThePen) {
    const struct {
        double heading;
        bool penDown;
        int tipColumn, tipRow, stepColumn, stepRow;
    } cases[] = {
        {0.0, true, 410, 300, +1, 0},
        {kPi / 2, false, 400, 290, 0, -1},
    };
    for (const auto& c : cases) {
        CanvasFixture fresh;
        turtle().manager = &fresh.manager();
        turtle().heading = c.heading;
        turtle().penDown = c.penDown;
        turtle().color = 0xFF0000FF;
        turtle().StampTurtle();

        ExpectedCanvas expected;
        expected.Circle(4, 400, 300)
            .Run(400, 300, c.stepColumn, c.stepRow, 11, MARKER_COLOR)
            .Circle(2, c.tipColumn, c.tipRow);
        EXPECT_EQ(FirstDifference(fresh.WrittenPixels(), expected.Pixels()), "") << c.heading;
        EXPECT_EQ(turtle().x, 0.0);
        EXPECT_EQ(turtle().y, 0.0);
        EXPECT_EQ(turtle().heading, c.heading);
        EXPECT_EQ(turtle().penDown, c.penDown);
        EXPECT_EQ(turtle().color, 0xFF0000FFu);
    }
}

}  // namespace
