// The animated picture of a drawing, decoded frame by frame: every frame is
// the picture after the share of the drawing calls its time stands for, the
// last is the whole drawing (the PNG, pixel for pixel) held for 2 seconds.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <webp/demux.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "driver/animation.h"
#include "engine/compare.h"
#include "engine/engine.h"
#include "engine/replay.h"
#include "support/png_reader.h"
#include "support/render_fixture.h"
#include "support/run_process.h"

namespace {

constexpr std::uint32_t kWidth = 800, kHeight = 600;

struct DecodedFrame {
    int start = 0, end = 0;  // milliseconds from the start of the animation
    std::vector<std::uint32_t> pixels;  // A8R8G8B8
};

// Plays the file as a viewer does, each frame composed over the ones before.
class Player {
public:
    explicit Player(const std::string& path) : bytes_(ReadFile(path)) {
        const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes_.data()), bytes_.size()};
        WebPAnimDecoderOptions options;
        if (!WebPAnimDecoderOptionsInit(&options)) return;
        options.color_mode = MODE_BGRA;  // bytes as A8R8G8B8 words lie in memory
        options.use_threads = 0;
        decoder_ = WebPAnimDecoderNew(&data, &options);
        if (decoder_ != nullptr && !WebPAnimDecoderGetInfo(decoder_, &info_)) {
            WebPAnimDecoderDelete(decoder_);
            decoder_ = nullptr;
        }
    }
    ~Player() { WebPAnimDecoderDelete(decoder_); }
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    bool ok() const { return decoder_ != nullptr && !failed_; }
    const WebPAnimInfo& info() const { return info_; }

    // The next frame; false after the last one, or when it cannot be decoded.
    bool Next(DecodedFrame& frame) {
        if (!ok() || !WebPAnimDecoderHasMoreFrames(decoder_)) return false;
        std::uint8_t* buffer = nullptr;
        int end = 0;
        if (!WebPAnimDecoderGetNext(decoder_, &buffer, &end)) {
            failed_ = true;
            return false;
        }
        frame.start = end_;
        frame.end = end_ = end;
        const auto* words = reinterpret_cast<const std::uint32_t*>(buffer);
        frame.pixels.assign(words, words + std::size_t{info_.canvas_width} * info_.canvas_height);
        return true;
    }

private:
    std::string bytes_;
    WebPAnimDecoder* decoder_ = nullptr;
    WebPAnimInfo info_{};
    int end_ = 0;
    bool failed_ = false;
};

struct Drawing {
    std::vector<engine::TraceEvent> events;
    std::vector<std::size_t> calls;  // the events that drew something
    engine::Outcome outcome;
    platform::Image shown;  // the run's picture as the window shows it
};

Drawing RunTraced(const std::string& script) {
    Drawing drawing;
    engine::Engine engine;
    engine::RunOptions options;
    options.script = script;
    options.captureOutput = true;
    options.trace = [&drawing](const engine::TraceEvent& event) {
        if (!event.draws.empty()) drawing.calls.push_back(drawing.events.size());
        drawing.events.push_back(event);
    };
    drawing.outcome = engine.Run(options);
    drawing.shown = engine::PackedPicture(engine.Picture(), true);
    return drawing;
}

// What the file must hold, worked out from the rule: F = min(D, 60 N) frames
// (at least one), frame k after floor(k D / F) calls, the frames evenly from
// 0 to N seconds, the last one held for 2 seconds.
struct Expected {
    std::size_t calls;
    int start;
};

std::vector<Expected> Schedule(std::size_t drawingCalls, double seconds) {
    const auto cap = static_cast<std::size_t>(std::floor(seconds * 60.0));
    const std::size_t frames = std::max<std::size_t>(1, std::min(drawingCalls, cap));
    std::vector<Expected> schedule;
    for (std::size_t k = 1; k <= frames; ++k) {
        const double start = frames == 1 ? 0.0 : (k - 1) * seconds * 1000.0 / (frames - 1);
        schedule.push_back({k * drawingCalls / frames, static_cast<int>(std::lround(start))});
    }
    return schedule;
}

std::vector<std::uint32_t> ShownPixels(const engine::Replay& replay) {
    std::vector<std::uint32_t> pixels(std::size_t{replay.width()} * replay.height());
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = engine::ShownColor(replay[i]);
    return pixels;
}

// Whether two pictures are equal; when not, the first pixel that differs.
::testing::AssertionResult SamePixels(const std::vector<std::uint32_t>& got,
                                      const std::vector<std::uint32_t>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i])
            return ::testing::AssertionFailure()
                   << "pixel (" << i % kWidth << "," << i / kWidth << ") is " << std::hex << got[i]
                   << ", not " << want[i];
    return ::testing::AssertionSuccess();
}

// Plays the animation and checks each frame against the drawing it was made
// from; hands back the last frame. The test drawings change with every frame
// (the encoder would merge a frame that shows nothing new into the one before).
DecodedFrame ExpectAnimationOf(const std::string& path, const Drawing& drawing, double seconds,
                               std::size_t expectedFrames) {
    Player player(path);
    EXPECT_TRUE(player.ok());
    EXPECT_EQ(player.info().canvas_width, kWidth);
    EXPECT_EQ(player.info().canvas_height, kHeight);
    const std::vector<Expected> schedule = Schedule(drawing.calls.size(), seconds);
    if (schedule.size() > 1) {
        EXPECT_EQ(player.info().loop_count, 0u) << "plays for ever";
    }
    EXPECT_EQ(schedule.size(), expectedFrames);

    engine::Replay replay(kWidth, kHeight);
    std::size_t drawn = 0, frames = 0;
    DecodedFrame frame;
    for (; frames < schedule.size() && player.Next(frame); ++frames) {
        SCOPED_TRACE("frame " + std::to_string(frames + 1));
        EXPECT_EQ(frame.start, schedule[frames].start);
        if (frames + 1 < schedule.size()) {
            EXPECT_GE(frame.end - frame.start, 1000 / 60) << "at most 60 frames a second";
        }
        for (; drawn < schedule[frames].calls; ++drawn)
            replay.Draw(drawing.events[drawing.calls[drawn]]);
        EXPECT_TRUE(SamePixels(frame.pixels, ShownPixels(replay)));
    }
    DecodedFrame extra;
    EXPECT_FALSE(player.Next(extra)) << "more frames than " << schedule.size();
    EXPECT_TRUE(player.ok());
    EXPECT_EQ(frames, schedule.size());
    EXPECT_EQ(drawn, drawing.calls.size());
    EXPECT_TRUE(SamePixels(frame.pixels, drawing.shown.pixels)) << "the last frame is the picture";
    if (schedule.size() > 1) {
        EXPECT_EQ(frame.end - frame.start, 2000) << "the picture stays for 2 s";
        EXPECT_EQ(frame.end, std::lround(seconds * 1000.0) + 2000);
    }
    return frame;
}

class AnimationTest : public RenderFixture {};

// A spiral of 20 strokes in changing colours, moves with the pen up and the
// marker: 21 drawing calls among 63 traced ones.
constexpr const char* kSpiral =
    "for i = 0, 19 do\n"
    "  turtle.SetColor(i * 12, 255 - i * 12, 128)\n"
    "  turtle.Go(i * 10 + 5) turtle.TurnLeft(91)\n"
    "end\n"
    "turtle.PenUp() turtle.Goto(-300, 200) turtle.PenDown() turtle.Show()\n";

// 300 strokes, each somewhere new: more calls than frames at 60 a second.
constexpr const char* kZigzag =
    "for i = 1, 300 do turtle.Goto(i * 2 - 300, (i * 37) % 400 - 200) end\n";

TEST_F(AnimationTest, FramesAreTheDrawingAsItGrowsEndingOnThePicture) {
    struct Case {
        const char* name;
        const char* script;
        std::vector<std::string> seconds;  // the --seconds option, if any
        double expectedSeconds;
        std::size_t expectedFrames;
    };
    const Case cases[] = {
        {"a frame for each drawing call, 10 s by default", kSpiral, {}, 10.0, 21},
        {"60 frames a second at most", kZigzag, {"--seconds", "1"}, 1.0, 60},
        {"part of a second", kZigzag, {"--seconds", "0.75"}, 0.75, 45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ + "/drawing.lua", c.script);
        const Drawing drawing = RunTraced(dir_ + "/drawing.lua");
        ASSERT_EQ(drawing.outcome.exitCode, 0) << drawing.outcome.error;

        std::vector<std::string> args{"--animate", "drawing.webp"};
        args.insert(args.end(), c.seconds.begin(), c.seconds.end());
        args.insert(args.end(), {"drawing.lua", "drawing.png"});
        const ProcessResult result = Render(args);
        ASSERT_EQ(result.exitCode, 0) << result.err;

        const DecodedFrame last =
            ExpectAnimationOf(dir_ + "/drawing.webp", drawing, c.expectedSeconds, c.expectedFrames);

        // The PNG written in the same run is the last frame.
        const std::vector<std::uint8_t> rgba = ReadRgba(dir_ + "/drawing.png");
        ASSERT_EQ(rgba.size(), std::size_t{kWidth} * kHeight * 4);
        std::vector<std::uint32_t> png(std::size_t{kWidth} * kHeight);
        for (std::size_t i = 0; i < png.size(); ++i)
            png[i] = (std::uint32_t{rgba[i * 4 + 3]} << 24) | (rgba[i * 4] << 16) |
                     (rgba[i * 4 + 1] << 8) | rgba[i * 4 + 2];
        EXPECT_TRUE(SamePixels(last.pixels, png));
    }
}

// Too few calls or too short a time for more than one frame: one still
// picture of the whole drawing (an empty canvas when nothing was drawn).
TEST_F(AnimationTest, ADrawingOfOneFrameIsOneStillPicture) {
    struct Case {
        const char* name;
        const char* script;
        const char* seconds;
    };
    const Case cases[] = {
        {"nothing drawn", "turtle.TurnLeft(90) turtle.PenUp() turtle.Go(50) print('hi')\n", "10"},
        {"one drawing call", "turtle.Go(100)\n", "10"},
        {"less than a sixtieth of a second", kSpiral, "0.01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir_ + "/drawing.lua", c.script);
        const Drawing drawing = RunTraced(dir_ + "/drawing.lua");
        const ProcessResult result =
            Render({"--animate", "drawing.webp", "--seconds", c.seconds, "drawing.lua"});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        ExpectAnimationOf(dir_ + "/drawing.webp", drawing, std::atof(c.seconds), 1);
    }
}

// A script that fails ends its animation on what it drew before the error,
// the picture the engine hands back for it.
TEST_F(AnimationTest, AFailedRunEndsOnWhatItDrewBeforeTheError) {
    WriteFile(dir_ + "/fails.lua",
              "for i = 1, 8 do turtle.Go(40 + i) turtle.TurnRight(45) end\n"
              "turtle.Go('far')\n");
    const Drawing drawing = RunTraced(dir_ + "/fails.lua");
    ASSERT_EQ(drawing.outcome.exitCode, engine::kExitScriptFailed);
    ASSERT_EQ(drawing.calls.size(), 8u);
    std::string error;
    ASSERT_TRUE(WriteAnimation(dir_ + "/fails.webp", drawing.events, kWidth, kHeight, 2.0, error))
        << error;
    ExpectAnimationOf(dir_ + "/fails.webp", drawing, 2.0, 8);

    // So does zarkel-render, which still ends with the script's failure.
    const ProcessResult result = Render({"--animate", "process.webp", "--seconds", "2", "fails.lua"});
    EXPECT_EQ(result.exitCode, engine::kExitScriptFailed);
    EXPECT_NE(result.err.find("bad argument #1 to 'Go'"), std::string::npos) << result.err;
    ExpectAnimationOf(dir_ + "/process.webp", drawing, 2.0, 8);
}

TEST_F(AnimationTest, RefusesWhatItCannotWrite) {
    WriteFile(dir_ + "/line.lua", "turtle.Go(100) turtle.TurnLeft(90) turtle.Go(100)\n");
    const Drawing drawing = RunTraced(dir_ + "/line.lua");
    struct Case {
        const char* name;
        std::string path;
        double seconds;
    };
    const Case cases[] = {
        {"no such folder", dir_ + "/missing/line.webp", 10.0},
        {"a full disk", "/dev/full", 10.0},
        {"no time", dir_ + "/line.webp", 0.0},
        {"negative time", dir_ + "/line.webp", -1.0},
        {"not a number", dir_ + "/line.webp", std::numeric_limits<double>::quiet_NaN()},
        {"endless", dir_ + "/line.webp", std::numeric_limits<double>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(WriteAnimation(c.path, drawing.events, kWidth, kHeight, c.seconds, error));
        EXPECT_FALSE(error.empty());
    }
    struct stat info {};
    EXPECT_NE(stat((dir_ + "/line.webp").c_str(), &info), 0) << "nothing is left behind";
}

}  // namespace
