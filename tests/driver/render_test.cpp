// zarkel-render from the outside: the picture it writes and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "graphics/raster.h"
#include "support/canvas_fixture.h"
#include "support/png_reader.h"
#include "support/render_fixture.h"
#include "support/run_process.h"

namespace {

// The canvas value as RGBA bytes, the way the PNG should hold it.
std::uint32_t AsRgba(std::uint32_t argb, bool opaque) {
    // Moves the alpha byte from the top to the bottom: 0x80102030 becomes 0x10203080, or
    // 0x102030FF when opaque forces the alpha to 0xFF.
    std::uint32_t a = opaque ? 0xFF : argb >> 24;
    return (((argb >> 16) & 0xFF) << 24) | (((argb >> 8) & 0xFF) << 16) | ((argb & 0xFF) << 8) | a;
}

using RenderTest = RenderFixture;

// The worked example: three pen strokes and the marker, drawn by the same
// primitives on a test canvas, must be exactly the written picture.
TEST_F(RenderTest, WorkedExampleMatchesPixelForPixel) {
    WriteFile(dir_ + "/walk.lua",
              "print(turtle.Go(100)) print(turtle.TurnLeft(90)) turtle.Go(50)\n"
              "turtle.TurnLeft(45) turtle.Go(10) turtle.Show()\n");
    // The reference starts at (400,300) heading east. After the left turn y falls, so Go(50) ends
    // at (500,250), and the diagonal Go(10) ends at (492,242). The last three calls draw the
    // marker around the turtle's last position.
    CanvasFixture expected;
    DrawLine(expected.manager(), 400, 300, 500, 300, 0xFFFFFFFF);
    DrawLine(expected.manager(), 500, 300, 500, 250, 0xFFFFFFFF);
    DrawLine(expected.manager(), 500, 250, 492, 242, 0xFFFFFFFF);
    DrawCircle(expected.manager(), 4, 492, 242);
    DrawLine(expected.manager(), 492, 242, 485, 235, MARKER_COLOR);
    DrawCircle(expected.manager(), 2, 485, 235);

    // Both runs meet the same reference: by default every pixel's alpha must be 0xFF, and with
    // --alpha it must be the canvas's own.
    for (bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "--alpha" : "default");
        std::vector<std::string> args{"walk.lua", "walk.png"};
        if (alpha) args.insert(args.begin(), "--alpha");
        ProcessResult result = Render(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // print shows the values each call returns: two from Go, tab separated, and one from
        // TurnLeft.
        EXPECT_EQ(result.out, "100\t0\n90\n");
        EXPECT_EQ(result.err, "");

        std::vector<std::uint8_t> picture = ReadRgba(dir_ + "/walk.png");
        ASSERT_FALSE(picture.empty());
        // ASSERT stops at the first differing pixel, so one mistake yields one message, not
        // thousands.
        for (int row = 0; row < 600; ++row)
            for (int column = 0; column < 800; ++column)
                ASSERT_EQ(PixelAt(picture, column, row),
                          AsRgba(expected.Pixel(column, row), !alpha))
                    << "first differing pixel (" << column << ", " << row << ")";
    }
}

TEST_F(RenderTest, UnwrittenPixelsAreOpaqueBlack) {
    // A zero-length Go still sets the pixel it stands on to the pen colour, which the red at the
    // centre confirms.
    WriteFile(dir_ + "/half.lua", "turtle.SetColor(255, 0, 0) turtle.Go(0)");
    ASSERT_EQ(Render({"half.lua", "half.png"}).exitCode, 0);
    std::vector<std::uint8_t> picture = ReadRgba(dir_ + "/half.png");
    ASSERT_FALSE(picture.empty());
    EXPECT_EQ(PixelAt(picture, 400, 300), 0xFF0000FFu);
    EXPECT_EQ(PixelAt(picture, 0, 0), 0x000000FFu);
}

TEST_F(RenderTest, EndingsAndMessages) {
    WriteFile(dir_ + "/ok.lua", "turtle.Go(5)");
    WriteFile(dir_ + "/bad.lua", "print('partial')\nerror('boom')");
    mkdir((dir_ + "/sub").c_str(), 0700);

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string errStart;  // the start of standard error
    };
    const std::string usage = "usage: zarkel-render [--alpha] SCRIPT OUTPUT.png\n";
    // Exit codes by kind: 2 for usage and unknown options, 11 when the script cannot be opened, 15
    // when it fails while running (after its printed output), and 1 when the picture cannot be
    // written.
    const Case cases[] = {
        {{}, 2, "", usage},
        {{"ok.lua"}, 2, "", usage},
        {{"ok.lua", "a.png", "b.png"}, 2, "", usage},
        {{"--frobnicate", "ok.lua", "a.png"}, 2, "", "zarkel-render: unknown option '--frobnicate'\n"},
        {{"missing.lua", "a.png"}, 11, "",
         "zarkel-render: cannot open script 'missing.lua': No such file or directory\n"},
        {{"sub", "a.png"}, 11, "", "zarkel-render: cannot open script 'sub': Is a directory\n"},
        {{"bad.lua", "a.png"}, 15, "partial\n", "bad.lua:2: boom\n"},
        {{"ok.lua", "nofolder/a.png"}, 1, "",
         "zarkel-render: cannot write 'nofolder/a.png': No such file or directory\n"},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const auto& arg : c.args) joined += arg + " ";
        SCOPED_TRACE(joined);
        ProcessResult result = Render(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode);
        EXPECT_EQ(result.out, c.out);
        // Only a prefix is compared, so more text after the expected start is allowed.
        EXPECT_EQ(result.err.substr(0, c.errStart.size()), c.errStart);
    }

    // Help wins over any other argument: it exits 0 and prints the usage on standard output, not
    // standard error.
    for (const char* flag : {"--help", "-h"}) {
        ProcessResult help = Render({flag, "ignored.lua"});
        EXPECT_EQ(help.exitCode, 0) << flag;
        EXPECT_EQ(help.out.substr(0, usage.size()), usage) << flag;
        EXPECT_EQ(help.err, "") << flag;
    }
}

}  // namespace
