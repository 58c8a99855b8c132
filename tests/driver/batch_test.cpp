// zarkel-render's batch and comparison modes from the outside: learners'
// mistakes, each ending in its own way while the batch goes on, and exact
// comparisons that say where a drawing goes wrong.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/png_reader.h"
#include "support/render_fixture.h"
#include "support/run_process.h"

namespace {

const char* const kClass[] = {"deletes", "endless", "exits",  "flood",  "line12",
                              "nothing", "offcanvas", "square", "square89", "syntax"};

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

class BatchTest : public RenderFixture {
protected:
    void SetUp() override {
        RenderFixture::SetUp();
        for (const char* name : kClass) {
            const std::string file = std::string(name) + ".lua";
            WriteFile(dir_ + "/" + file, ReadFile(SourceDir() + "/tests/driver/class/" + file));
        }
        WriteFile(dir_ + "/notes.txt", "keep me\n");
    }
};

TEST_F(BatchTest, EveryMistakeEndsInItsOwnWayAndTheBatchGoesOn) {
    std::vector<std::string> args{"--out-dir", "out", "--timeout", "1", "-j", "3",
                                  "--report", "out/report.html"};
    for (const char* name : kClass) args.push_back(std::string(name) + ".lua");
    const ProcessResult result = Render(args);

    // One line per script in the order given: name, outcome, time.
    struct Expected {
        const char* name;
        const char* outcome;
    } expected[] = {
        {"deletes", "error at 3: os.remove is not available in safe mode (picture written)"},
        {"endless", "timeout (picture written)"},
        {"exits", "exit 3 (picture written)"},
        {"flood", "ok"},
        {"line12", "error at 12: attempt to call field 'Forward' (a nil value) (picture written)"},
        {"nothing", "ok"},
        {"offcanvas", "ok"},
        {"square", "ok"},
        {"square89", "ok"},
        {"syntax", "error at 4: ')' expected (to close '(' at line 3) near 'turtle' (picture written)"},
    };
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), std::size(expected) + 1) << result.out;
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(lines[i]);
        std::istringstream words(lines[i]);
        std::string name;
        words >> name;
        EXPECT_EQ(name, expected[i].name);
        EXPECT_NE(lines[i].find("  " + std::string(expected[i].outcome) + "  "), std::string::npos);
        EXPECT_TRUE(lines[i].ends_with(" ms") || lines[i].ends_with(" s"));
        // Every script that started left its picture, also the ones that failed.
        EXPECT_EQ(ReadRgba(dir_ + "/out/" + name + ".png").size(), 800u * 600u * 4u);
    }
    EXPECT_EQ(lines.back(), "10 scripts: 5 ok, 5 not");
    EXPECT_EQ(result.exitCode, 15);  // the worst: a script failed
    EXPECT_EQ(ReadFile(dir_ + "/notes.txt"), "keep me\n");
    EXPECT_TRUE(Exists(dir_ + "/out/report.html"));

    // The endless loop's picture holds the part drawn before the time ran out.
    const std::vector<std::uint8_t> endless = ReadRgba(dir_ + "/out/endless.png");
    EXPECT_EQ(PixelAt(endless, 450, 300), 0xFFFFFFFFu);
}

TEST_F(BatchTest, ComparisonsSayHowManyPixelsDifferWhereAndAfterWhichCall) {
    struct Case {
        const char* name;
        const char* script;
        const char* outcome;        // the comparison as the line gives it
        const char* parting;        // where the drawing parts from the model
        int column, row;            // a pixel of the difference picture
        std::uint32_t diffColor;    // and its colour there (RGBA)
    } cases[] = {
        {"one pixel", "for _ = 1, 4 do\n  turtle.Go(100)\n  turtle.TurnLeft(90)\nend\nturtle.Goto(101, 0)\n",
         "differs: 1 pixels in (501,300)-(501,300)",
         "s.lua:5: Goto(101, 0) drew (400,300)-(501,300); square.lua: drew nothing more", 501, 300,
         0x40FF40FF},
        {"shifted", "turtle.PenUp()\nturtle.Go(10)\nturtle.PenDown()\nfor _ = 1, 4 do\n  turtle.Go(100)\n  turtle.TurnLeft(90)\nend\n",
         "differs: 436 pixels in (400,200)-(510,300)",
         "s.lua:5: Go(100) drew (410,300)-(510,300); square.lua:3: Go(100) drew (400,300)-(500,300)",
         505, 300, 0x40FF40FF},
        {"colour", "turtle.SetColor(\"red\")\nfor _ = 1, 4 do\n  turtle.Go(100)\n  turtle.TurnLeft(90)\nend\n",
         "differs: 400 pixels in (400,200)-(500,300)",
         "s.lua:3: Go(100) drew (400,300)-(500,300); square.lua:3: Go(100) drew (400,300)-(500,300)",
         450, 300, 0xFFD000FF},
        {"missing line", "for _ = 1, 3 do\n  turtle.Go(100)\n  turtle.TurnLeft(90)\nend\n",
         "differs: 99 pixels in (400,201)-(400,299)",
         "s.lua: drew nothing more; square.lua:3: Go(100) drew (400,200)-(400,300)", 400, 250,
         0xFF4040FF},
    };
    ASSERT_EQ(Render({"square.lua", "square.png"}).exitCode, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ + "/s.lua", c.script);

        const ProcessResult model = Render({"--expect-script", "square.lua", "--diff", "d.png",
                                            "s.lua", "s.png"});
        EXPECT_EQ(model.exitCode, 3);
        // The line without its time.
        EXPECT_EQ(model.out.substr(0, model.out.rfind("  ")),
                  std::string("s  ") + c.outcome + "; parts at " + c.parting)
            << model.err;
        const std::vector<std::uint8_t> diff = ReadRgba(dir_ + "/d.png");
        ASSERT_FALSE(diff.empty());
        EXPECT_EQ(PixelAt(diff, c.column, c.row), c.diffColor);
        EXPECT_EQ(PixelAt(diff, 0, 0), 0x000000FFu);  // matching black stays black

        // The same count against the model's picture as a reference file.
        const ProcessResult reference = Render({"--expect", "square.png", "s.lua", "s.png"});
        EXPECT_EQ(reference.exitCode, 3);
        EXPECT_NE(reference.out.find(std::string("  ") + c.outcome + "  "), std::string::npos)
            << reference.out;
    }

    const ProcessResult same = Render({"--expect", "square.png", "square.lua", "again.png"});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(same.out.substr(0, 10), "square  ok");
}

}  // namespace
