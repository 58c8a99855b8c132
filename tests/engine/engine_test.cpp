// The engine: what a run hands back, and many runs in one process ending
// exactly as each would in a fresh process.
#include "engine/engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "driver/libraries.h"
#include "graphics/manager.h"
#include "graphics/window.h"
#include "support/png_reader.h"
#include "support/run_process.h"
#include "turtle/turtle.h"

namespace {

struct Script {
    const char* name;
    const char* source;
};

// Drawings, errors before and after drawing, printing, a finalizer that
// still calls the turtle when the run ends, a byte-order mark.
const Script kScripts[] = {
    {"spiral.lua", "for i = 0, 499 do turtle.Go(i % 200 + 1) turtle.TurnLeft(91) end\n"},
    {"colours.lua",
     "turtle.SetColor('red') turtle.Go(120) turtle.SetColor(10, 200, 30) turtle.TurnLeft(135)\n"
     "turtle.Go(90) turtle.Show() turtle.stiftfarbe('blau') turtle.gehezu(-390, 290)\n"
     "turtle.Goto(bit.band(255, 100), -bit.lshift(1, 8)) turtle.Show()\n"},
    {"offcanvas.lua", "turtle.Goto(5000, 30) turtle.Goto(-2147483000, -70) turtle.Show()\n"},
    {"prints.lua",
     "print('hello', 1, nil, 2.5) io.write('no line end', 7) io.stdout:write(' more\\n')\n"
     "print(turtle.Go(30)) print(io.stdout:close())\n"},
    {"fails.lua", "turtle.Go(50)\nturtle.TurnLeft(90)\nturtle.Go(50)\nerror('stopped here')\n"},
    {"syntax.lua", "turtle.Go(10)\nturtle.Go(\n"},
    {"table_error.lua", "turtle.Go(-80) error({})\n"},
    {"finalizer.lua",
     "local p = newproxy(true)\n"
     "getmetatable(p).__gc = function() print('finalizer') turtle.Go(100) end\n"
     "_G.keep = p turtle.SetAngle(45) turtle.Go(60)\n"},
    {"bom.lua", "\xEF\xBB\xBFturtle.Go(70)\nturtle.Show()\nerror('line three')\n"},
    {"empty.lua", ""},
};

struct Expected {
    int exitCode;
    std::string out, err;
    std::vector<std::uint8_t> rgba;  // the canvas values, as zarkel-render --alpha writes them
};

std::vector<std::uint8_t> AsRgba(const engine::PictureView& picture) {
    std::vector<std::uint8_t> rgba;
    rgba.reserve(std::size_t{picture.width} * picture.height * 4);
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        for (std::uint32_t column = 0; column < picture.width; ++column) {
            const std::uint32_t value = picture.Pixel(column, row);
            for (int shift : {16, 8, 0, 24}) rgba.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return rgba;
}

// The first differing pixel, or "" when the pictures are equal.
std::string FirstDifference(const std::vector<std::uint8_t>& got,
                            const std::vector<std::uint8_t>& want) {
    if (got.size() != want.size())
        return "sizes " + std::to_string(got.size()) + " and " + std::to_string(want.size());
    for (std::size_t i = 0; i < got.size(); i += 4) {
        if (std::equal(&got[i], &got[i] + 4, &want[i])) continue;
        char text[96];
        std::snprintf(text, sizeof text, "pixel (%zu, %zu) is %02x%02x%02x%02x, expected %02x%02x%02x%02x",
                      i / 4 % 800, i / 4 / 800, got[i], got[i + 1], got[i + 2], got[i + 3],
                      want[i], want[i + 1], want[i + 2], want[i + 3]);
        return text;
    }
    return "";
}

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override {
        [[maybe_unused]] int ignored = std::system(("rm -rf '" + dir_ + "'").c_str());
    }

    std::string Path(const std::string& name) const { return dir_ + "/" + name; }

    // How the script ends in a fresh zarkel-render process. The renderer
    // writes no picture for a script that fails, so the picture that such a
    // script leaves comes from a second fresh process that runs it under pcall.
    Expected FreshProcess(const Script& script) {
        const std::string png = Path(std::string(script.name) + ".png");
        const std::string render = BinaryDir() + "/zarkel-render";
        ProcessResult result = RunProcess({render, "--alpha", Path(script.name), png});
        if (result.exitCode != 0) {
            const std::string wrapper = Path(std::string("pcall-") + script.name);
            WriteFile(wrapper, "local file = io.open([[" + Path(script.name) + "]], 'rb')\n"
                               "local source = file:read('*a'):gsub('^\\239\\187\\191', '')\n"
                               "local chunk = loadstring(source)\n"
                               "if chunk then pcall(chunk) end\n");
            RunProcess({render, "--alpha", wrapper, png});
        }
        return {result.exitCode, result.out, result.err, ReadRgba(png)};
    }

    std::string dir_;
};

TEST_F(EngineTest, ThousandRunsInOneProcessEndAsEachDoesInAFreshProcess) {
    std::vector<Expected> expected;
    for (const Script& script : kScripts) {
        WriteFile(Path(script.name), script.source);
        expected.push_back(FreshProcess(script));
    }

    engine::Engine engine;
    const std::size_t count = std::size(kScripts);
    for (std::size_t run = 0; run < 1000; ++run) {
        const Script& script = kScripts[(run * 7) % count];  // a mixed order, every script ~100 times
        const Expected& want = expected[(run * 7) % count];
        SCOPED_TRACE(std::string("run ") + std::to_string(run) + ": " + script.name);

        const engine::Outcome outcome = engine.Run({.script = Path(script.name), .captureOutput = true});
        ASSERT_EQ(outcome.exitCode, want.exitCode);
        ASSERT_EQ(outcome.output, want.out);
        ASSERT_EQ(outcome.hasError ? outcome.error + "\n" : "", want.err);
        ASSERT_EQ(FirstDifference(AsRgba(engine.Picture()), want.rgba), "");

        // Nothing of the run is left for the next one.
        ASSERT_EQ(g_luaState, nullptr);
        ASSERT_EQ(g_manager, nullptr);
        ASSERT_EQ(g_turtle, nullptr);
        ASSERT_FALSE(g_quit);
    }
}

TEST_F(EngineTest, ReportsWhatTheScriptLeftBehind) {
    WriteFile(Path("bom.lua"), kScripts[8].source);
    WriteFile(Path("number.lua"), "error(42, 0)\n");
    engine::Engine engine;

    engine::Outcome outcome = engine.Run({.script = Path("bom.lua")});
    EXPECT_EQ(outcome.exitCode, engine::kExitScriptFailed);
    EXPECT_EQ(outcome.error, Path("bom.lua") + ":3: line three");  // the mark costs no line
    ASSERT_FALSE(engine.Picture().empty());
    EXPECT_EQ(engine.Picture().Pixel(430, 300), 0xFFFFFFFFu);  // drawn before the error
    EXPECT_EQ(engine.Picture().Pixel(430, 301), 0u);

    outcome = engine.Run({.script = Path("number.lua")});
    EXPECT_EQ(outcome.error, "42");
    EXPECT_TRUE(outcome.hasError);

    outcome = engine.Run({.script = Path("missing.lua")});
    EXPECT_EQ(outcome.exitCode, engine::kExitCannotOpen);
    EXPECT_EQ(outcome.error, "No such file or directory");
    EXPECT_TRUE(engine.Picture().empty());

    outcome = engine.Run({.script = dir_});
    EXPECT_EQ(outcome.exitCode, engine::kExitCannotOpen);
    EXPECT_EQ(outcome.error, "Is a directory");
}

// A crafted precompiled chunk can break out of Lua: in safe mode the script
// itself must be text, also after a byte-order mark and a '#' line.
TEST_F(EngineTest, SafeModeRunsOnlyTextScripts) {
    WriteFile(Path("binary.lua"), "\xEF\xBB\xBF#!/usr/bin/zarkel\n\x1BLua\x51 anything");
    engine::Engine engine;
    engine::Outcome outcome = engine.Run({.script = Path("binary.lua"), .safeMode = true});
    EXPECT_EQ(outcome.ending, engine::Ending::kError);
    EXPECT_EQ(outcome.error, Path("binary.lua") + ": binary chunks are not available in safe mode");

    outcome = engine.Run({.script = Path("binary.lua")});  // trusted: Lua's own verdict
    EXPECT_EQ(outcome.ending, engine::Ending::kError);
    EXPECT_EQ(outcome.error.find("safe mode"), std::string::npos);
}

// What a front end with no process of its own needs: the output as it comes,
// os.exit ending only the run, the picture so far while the script runs, and
// a second run that draws what the first drew, math.random included.
TEST_F(EngineTest, FrontEndsFollowARunAndRepeatIt) {
    WriteFile(Path("walk.lua"),
              "for i = 1, 3000 do turtle.Go(math.random(1, 9)) turtle.TurnLeft(math.random(0, 359)) end\n"
              "print('walked', math.random(1000))\nio.write('bye')\nos.exit(3)\nprint('never')\n");
    engine::Engine engine;
    std::string streamed;
    int progressCalls = 0;
    bool drawingSeen = false;
    engine::RunOptions run;
    run.script = Path("walk.lua");
    run.outputSink = [&](const char* bytes, std::size_t size) { streamed.append(bytes, size); };
    run.exitEndsRun = true;
    run.randomSeed = 12345;
    run.progress = [&] {
        ++progressCalls;
        const engine::PictureView picture = engine.Picture();
        for (std::uint32_t column = 0; column < picture.width && !drawingSeen; ++column)
            for (std::uint32_t row = 0; row < picture.height && !drawingSeen; ++row)
                drawingSeen = picture.Pixel(column, row) != 0;
    };
    const engine::Outcome first = engine.Run(run);
    EXPECT_EQ(first.ending, engine::Ending::kExit);
    EXPECT_EQ(first.exitCode, 3);
    EXPECT_EQ(streamed.rfind("walked\t", 0), 0u) << streamed;
    EXPECT_EQ(streamed.substr(streamed.size() - 3), "bye");
    EXPECT_GT(progressCalls, 0);
    EXPECT_TRUE(drawingSeen);
    const std::vector<std::uint8_t> picture = AsRgba(engine.Picture());

    const std::string firstOutput = streamed;
    streamed.clear();
    run.progress = nullptr;
    engine.Run(run);
    EXPECT_EQ(streamed, firstOutput);
    EXPECT_EQ(FirstDifference(AsRgba(engine.Picture()), picture), "");
}

TEST(EngineColors, ShownColorBlendsOverOpaqueBlack) {
    struct Case {
        std::uint32_t canvas, shown;
    } cases[] = {
        {0x00000000, 0xFF000000},  // never drawn
        {0x00FFFFFF, 0xFF000000},  // transparent white
        {0xFFFF0000, 0xFFFF0000},  // opaque red
        {0x80FFFFFF, 0xFF808080},  // half-transparent white
        {0xFFC86400, 0xFFC86400},  // the marker colour
    };
    for (const Case& c : cases) EXPECT_EQ(engine::ShownColor(c.canvas), c.shown) << std::hex << c.canvas;
}

}  // namespace
