// The window's replay of the drawing (--watch) and the S key that saves the
// picture: frames against pictures drawn independently by the engine, the
// keys and the clock, what the window writes and when, and where pictures go.
#include "driver/watch.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "driver/png_file.h"
#include "engine/engine.h"
#include "graphics/manager.h"
#include "graphics/window.h"
#include "support/program_in_process.h"
#include "support/process_globals.h"
#include "support/run_process.h"
#include "support/scripted_display.h"
#include "support/scripted_window.h"
#include "support/transcript.h"
#include "turtle/turtle.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

// One turtle call a line; the calls marked "draws" are the segments.
const std::vector<std::string> kCalls = {
    "turtle.SetColor('red')",
    "turtle.Go(120)",  // draws
    "turtle.TurnLeft(90)",
    "turtle.Go(80)",  // draws
    "turtle.PenUp()",
    "turtle.Go(40)",
    "turtle.PenDown()",
    "turtle.SetColor(30, 200, 90)",
    "turtle.TurnLeft(90)",
    "turtle.Go(150)",          // draws
    "turtle.Show()",           // draws
    "turtle.Goto(-300, -200)", // draws
    "turtle.SetAngle(270)",
    "turtle.Go(60)",  // draws
};
const std::vector<int> kSegmentLines = {1, 3, 9, 10, 11, 13};  // indices in kCalls

struct Drawing {
    std::vector<engine::TraceEvent> trace;
    Pixels picture;  // canvas values
};

// The script run by the engine, with its trace and its picture.
Drawing Draw(const std::string& source) {
    const std::string dir = MakeTempDir();
    WriteFile(dir + "/d.lua", source);
    Drawing drawing;
    engine::Engine engine;
    engine::RunOptions options;
    options.script = dir + "/d.lua";
    options.captureOutput = true;
    options.trace = [&](const engine::TraceEvent& event) { drawing.trace.push_back(event); };
    EXPECT_EQ(engine.Run(options).exitCode, 0);
    const engine::PictureView view = engine.Picture();
    for (std::uint32_t row = 0; row < view.height; ++row)
        drawing.picture.insert(drawing.picture.end(), view.Row(row), view.Row(row) + view.width);
    [[maybe_unused]] int ignored = std::system(("rm -rf " + dir).c_str());
    return drawing;
}

std::string Lines(const std::vector<std::string>& calls, std::size_t count) {
    std::string source;
    for (std::size_t i = 0; i < count; ++i) source += calls[i] + "\n";
    return source;
}

// The picture after the first `segments` segments with the marker stamped
// where the turtle then stands: the script cut after that call, plus Show().
// The engine runs on the window's globals: draw before the window is made.
Pixels Expected(std::size_t segments) {
    const std::size_t calls = segments == 0 ? 0 : kSegmentLines[segments - 1] + 1;
    return Draw(Lines(kCalls, calls) + (segments > 0 ? "turtle.Show()\n" : "")).picture;
}

std::string FirstDifference(const Pixels& got, const Pixels& want) {
    if (got.size() != want.size()) return "sizes differ";
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && count++ == 0) first = i;
    if (count == 0) return "";
    std::ostringstream text;
    text << count << " pixels differ, the first at (" << first % 800 << ", " << first / 800
         << "): " << std::hex << got[first] << " instead of " << want[first];
    return text.str();
}

// The window after the script: scripted window system and display sharing a
// log, the canvas locked and holding the finished picture, the replay fed
// with the trace and prepared. Time moves only when the test says so.
class WatchedWindow {
public:
    explicit WatchedWindow(const Drawing& drawing, bool replay = true)
        : window("dir/draw.lua", replay) {
        display.NameHandle(windows.windowHandle(), "window");
        ResetProcessGlobals();
        windows.SetTickCount(tick_);
        InitGraphics();
        Fill(drawing.picture);
        for (const engine::TraceEvent& event : drawing.trace) window.Record(event);
        window.Prepare();
        UnlockCanvas();  // as the main loop does before the window shows
    }
    ~WatchedWindow() {
        delete g_turtle;
        delete g_manager;
        ResetProcessGlobals();
    }

    // A frame `ms` after the last one.
    void Frame(std::uint32_t ms = 16) {
        tick_ += ms;
        windows.SetTickCount(tick_);
        window.BeforeFrame();
    }
    // Frames of 16 ms (the last shorter) until `ms` have passed.
    void Run(std::uint32_t ms) {
        for (; ms > 16; ms -= 16) Frame(16);
        Frame(ms);
    }
    // A key pressed, then the frame of the same pass.
    bool Key(std::uintptr_t key) {
        const bool taken = window.OnKey(key);
        Frame(0);
        return taken;
    }

    Pixels Canvas() {
        LockCanvas();
        Pixels pixels;
        for (std::uint32_t row = 0; row < 600; ++row) {
            auto* start = reinterpret_cast<const std::uint32_t*>(
                static_cast<const unsigned char*>(g_manager->lockedRect.bits) +
                static_cast<std::ptrdiff_t>(row) * g_manager->lockedRect.pitch);
            pixels.insert(pixels.end(), start, start + 800);
        }
        UnlockCanvas();
        return pixels;
    }

    std::size_t LogSize() const { return log.size(); }
    // Calls logged since `start` whose line begins with one of the names.
    int CallsSince(std::size_t start, std::initializer_list<std::string> names) const {
        int count = 0;
        for (std::size_t i = start; i < log.size(); ++i)
            for (const std::string& name : names) count += log[i].rfind(name + "(", 0) == 0;
        return count;
    }

    std::vector<std::string> log;
    ScriptedDisplay display{&log};
    ScriptedWindowSystem windows{&log};
    watch::PictureWindow window;

private:
    void Fill(const Pixels& picture) {
        for (std::uint32_t row = 0; row < 600; ++row) {
            auto* start = reinterpret_cast<std::uint32_t*>(
                static_cast<unsigned char*>(g_manager->lockedRect.bits) +
                static_cast<std::ptrdiff_t>(row) * g_manager->lockedRect.pitch);
            std::copy_n(picture.begin() + row * 800, 800, start);
        }
    }

    std::uint32_t tick_ = 0xFFFFF000u;  // the tick count wraps during the test
};

TEST(WatchTitle, GroupsThousandsWithCommas) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {12345, "12,345"}, {100000, "100,000"},
        {1234567, "1,234,567"}, {18446744073709551615u, "18,446,744,073,709,551,615"},
    };
    for (const auto& [number, text] : cases) EXPECT_EQ(watch::GroupThousands(number), text);
    EXPECT_EQ(watch::ProgressTitle(1234, 10000), "Zarkel - 1,234 / 10,000");
}

TEST(WatchSpeed, StartsNearTenSecondsForTheWholeDrawingAndTopsAtOneFrame) {
    struct Case {
        std::uint64_t segments;
        int start, top;
    } cases[] = {
        {0, 0, 0},       {1, 0, 6},        {10, 0, 10},      {25, 1, 11},
        {200, 4, 14},    {100000, 13, 23}, {1000000, 17, 26},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(watch::StartSpeedLevel(c.segments), c.start) << c.segments;
        EXPECT_EQ(watch::TopSpeedLevel(c.segments), c.top) << c.segments;
        // The top level draws the whole drawing within a frame of 16 ms.
        EXPECT_GE((std::uint64_t{1} << c.top) * 16, c.segments * 1000) << c.segments;
    }
}

TEST(WatchReplay, EveryFrameIsTheDrawingUpToItsSegmentWithTheMarkerOver) {
    const Drawing drawing = Draw(Lines(kCalls, kCalls.size()));
    // Drawn before the window exists: the engine runs on the same globals.
    std::vector<Pixels> expected;
    for (std::size_t segment = 0; segment < kSegmentLines.size(); ++segment)
        expected.push_back(Expected(segment));
    expected.push_back(drawing.picture);  // the last frame: the picture itself, no marker
    WatchedWindow replay(drawing);
    ASSERT_EQ(replay.window.total(), kSegmentLines.size());

    // Before the window shows: the empty canvas and the progress in the title.
    EXPECT_EQ(replay.windows.title(), "Zarkel - 0 / 6");
    EXPECT_EQ(FirstDifference(replay.Canvas(), expected[0]), "");

    EXPECT_TRUE(replay.Key(platform::kKeySpace));
    for (std::size_t segment = 1; segment <= kSegmentLines.size(); ++segment) {
        SCOPED_TRACE("segment " + std::to_string(segment));
        EXPECT_TRUE(replay.Key(platform::kKeyRight));
        EXPECT_EQ(replay.windows.title(), watch::ProgressTitle(segment, kSegmentLines.size()));
        EXPECT_EQ(FirstDifference(replay.Canvas(), expected[segment]), "");
    }
    // Going back draws the drawing again from the start.
    replay.Key(platform::kKeyHome);
    replay.Key(platform::kKeyRight);
    replay.Key(platform::kKeyRight);
    EXPECT_EQ(FirstDifference(replay.Canvas(), expected[2]), "");
}

TEST(WatchReplay, KeysAndTheClockMoveIt) {
    // 200 segments: 16 a second to start with.
    const Drawing drawing = Draw("for i = 1, 200 do turtle.Go(i % 50 + 5) turtle.TurnLeft(91) end");
    WatchedWindow replay(drawing);
    ASSERT_EQ(replay.window.total(), 200u);
    EXPECT_EQ(replay.window.speedLevel(), 4);

    replay.Frame(0);  // the first frame starts the clock
    replay.Run(1000);
    EXPECT_EQ(replay.window.shown(), 16u);
    EXPECT_EQ(replay.windows.title(), "Zarkel - 16 / 200");

    struct Step {
        const char* what;
        std::vector<std::uintptr_t> keys;
        std::uint32_t ms;  // then this much time passes
        std::uint64_t shown;
        bool paused;
    } steps[] = {
        {"+ doubles", {platform::kKeyPlus}, 500, 32, false},
        {"keypad + too", {platform::kKeyAdd}, 250, 48, false},
        {"- and keypad - halve", {platform::kKeyMinus, platform::kKeySubtract}, 1000, 64, false},
        {"Space pauses", {platform::kKeySpace}, 5000, 64, true},
        {"Right steps while paused", {platform::kKeyRight, platform::kKeyRight}, 1000, 66, true},
        {"Space resumes", {platform::kKeySpace}, 500, 74, false},
        {"Right pauses first", {platform::kKeyRight}, 1000, 75, true},
        {"Home starts over, still paused", {platform::kKeyHome}, 1000, 0, true},
        {"Space plays from the start", {platform::kKeySpace}, 1000, 16, false},
        {"a long gap counts as 250 ms", {}, 60000, 20, false},
        {"End shows the whole drawing", {platform::kKeyEnd}, 1000, 200, false},
        {"Right at the end stays", {platform::kKeyRight}, 0, 200, true},
        {"Space at the end starts over", {platform::kKeySpace}, 500, 8, false},
        {"Home while playing plays again", {platform::kKeyHome}, 250, 4, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        for (std::uintptr_t key : step.keys) EXPECT_TRUE(replay.Key(key));
        if (step.ms == 60000)
            replay.Frame(step.ms);
        else
            replay.Run(step.ms);
        EXPECT_EQ(replay.window.shown(), step.shown);
        EXPECT_EQ(replay.window.paused(), step.paused);
        EXPECT_EQ(replay.windows.title(), watch::ProgressTitle(step.shown, 200));
    }

    // The speed stays within its levels.
    for (int i = 0; i < 40; ++i) replay.Key(platform::kKeyMinus);
    EXPECT_EQ(replay.window.speedLevel(), 0);
    for (int i = 0; i < 40; ++i) replay.Key(platform::kKeyPlus);
    EXPECT_EQ(replay.window.speedLevel(), watch::TopSpeedLevel(200));
    replay.Key(platform::kKeyHome);
    replay.Frame(16);  // the top speed draws everything in one frame
    EXPECT_EQ(replay.window.shown(), 200u);
    EXPECT_EQ(FirstDifference(replay.Canvas(), drawing.picture), "");

    // Keys the replay has no use for go their default way.
    for (std::uintptr_t key : {std::uintptr_t{'A'}, std::uintptr_t{0x25}, std::uintptr_t{0x70}})
        EXPECT_FALSE(replay.Key(key)) << key;
}

// A frame that does not change writes nothing: no lock, no upload, no title.
TEST(WatchReplay, AnUnchangedFrameTouchesNeitherCanvasNorTitle) {
    const Drawing drawing = Draw("for i = 1, 50 do turtle.Go(i) turtle.TurnLeft(90) end");
    WatchedWindow replay(drawing);
    replay.Frame(0);
    std::size_t start = replay.LogSize();
    replay.Run(1000);  // 4 a second: 4 frames change
    EXPECT_EQ(replay.CallsSince(start, {"LockRect"}), 4);
    EXPECT_EQ(replay.CallsSince(start, {"UnlockRect"}), 4);
    EXPECT_EQ(replay.CallsSince(start, {"SetWindowText"}), 4);

    struct Idle {
        const char* what;
        std::uintptr_t key;
    } idles[] = {{"paused", platform::kKeySpace}, {"at the end", platform::kKeyEnd}};
    for (const Idle& idle : idles) {
        SCOPED_TRACE(idle.what);
        replay.Key(idle.key);
        start = replay.LogSize();
        replay.Run(3000);
        EXPECT_EQ(replay.CallsSince(start, {"LockRect", "UnlockRect", "SetWindowText"}), 0);
    }
}

TEST(WatchReplay, ADrawingWithoutSegmentsShowsItsPictureAtOnce) {
    const Drawing drawing = Draw("turtle.PenUp() turtle.Go(50) turtle.TurnLeft(30)");
    WatchedWindow replay(drawing);
    EXPECT_EQ(replay.window.total(), 0u);
    EXPECT_EQ(replay.windows.title(), "Zarkel - 0 / 0");
    const std::size_t start = replay.LogSize();
    replay.Key(platform::kKeySpace);
    replay.Key(platform::kKeyRight);
    replay.Run(1000);
    EXPECT_EQ(replay.window.shown(), 0u);
    EXPECT_EQ(replay.CallsSince(start, {"LockRect", "SetWindowText"}), 0);
}

TEST(WatchReplay, WithoutTheReplayOnlySIsTakenAndFramesChangeNothing) {
    const Drawing drawing = Draw(Lines(kCalls, kCalls.size()));
    WatchedWindow replay(drawing, false);
    EXPECT_EQ(replay.windows.title(), "Zarkel");
    const std::size_t start = replay.LogSize();
    for (std::uintptr_t key : {platform::kKeySpace, platform::kKeyPlus, platform::kKeyAdd,
                               platform::kKeyMinus, platform::kKeySubtract, platform::kKeyRight,
                               platform::kKeyHome, platform::kKeyEnd})
        EXPECT_FALSE(replay.window.OnKey(key)) << key;
    replay.Run(1000);
    EXPECT_EQ(replay.LogSize(), start);
}

class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override { dir_ = MakeTempDir(); }
    void TearDown() override {
        if (!saved_.empty()) {
            ASSERT_EQ(chdir(saved_.c_str()), 0);
        }
        [[maybe_unused]] int ignored = std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    void EnterDir(const std::string& dir) {
        saved_ = std::filesystem::current_path().string();
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }

    // The PNG at `path` holds the whole drawing of kCalls, as the window shows it.
    static void ExpectWholeDrawingIn(const std::string& path) {
        platform::Image image;
        std::string error;
        ASSERT_TRUE(ReadPng(path.c_str(), image, error)) << error;
        const Drawing drawing = Draw(Lines(kCalls, kCalls.size()));
        Pixels shownPixels;
        for (std::uint32_t value : drawing.picture) shownPixels.push_back(engine::ShownColor(value));
        EXPECT_EQ(FirstDifference(image.pixels, shownPixels), "");
    }

    std::string dir_;
    std::string saved_;
};

TEST_F(PictureFiles, GoBesideTheScriptAndNeverOverIt) {
    WriteFile(dir_ + "/bare", "");
    ASSERT_EQ(symlink("bare", (dir_ + "/bare.png").c_str()), 0);  // the script under another name
    struct Case {
        std::string script;
        bool inScriptFolder;
        std::string picture;
    } cases[] = {
        {"draw.lua", true, "draw.png"},
        {"class/alice/draw.lua", true, "class/alice/draw.png"},
        {"/abs/spiral.lua", true, "/abs/spiral.png"},
        {"/abs/spiral.lua", false, "spiral.png"},
        {"class/notes.txt", true, "class/notes.txt.png"},
        {"class/draw.LUA", true, "class/draw.LUA.png"},
        {"class/.lua", true, "class/.lua.png"},
        {"class/a.lua.lua", true, "class/a.lua.png"},
        {dir_ + "/bare", true, dir_ + "/bare-picture.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(watch::PicturePath(c.script, c.inScriptFolder).string(), c.picture)
            << c.script << (c.inScriptFolder ? "" : " (current folder)");
}

TEST_F(PictureFiles, SavedAsTheWindowShowsIt) {
    const Drawing drawing = Draw(Lines(kCalls, kCalls.size()));
    const platform::PixelsView view{800, 600, 800, drawing.picture.data()};
    Pixels shown;
    for (std::uint32_t value : drawing.picture) shown.push_back(engine::ShownColor(value));

    std::filesystem::create_directory(dir_ + "/class");
    std::filesystem::create_directory(dir_ + "/here");
    EnterDir(dir_ + "/here");
    struct Case {
        const char* what;
        std::string script;
        std::string written;  // where the picture is to be
    } cases[] = {
        {"beside the script", dir_ + "/class/draw.lua", dir_ + "/class/draw.png"},
        {"named relative", "../class/flower.lua", dir_ + "/class/flower.png"},
        // Writing fails in /proc, although the permissions let root in.
        {"here when the script's folder refuses", "/proc/spiral.lua", dir_ + "/here/spiral.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(watch::SavePicture(c.script, view), "* Picture saved to " + c.written + "\n");
        platform::Image image;
        std::string error;
        ASSERT_TRUE(ReadPng(c.written.c_str(), image, error)) << error;
        EXPECT_EQ(FirstDifference(image.pixels, shown), "");
    }

    // Nowhere to write: the message says where it tried last and why.
    ASSERT_EQ(chdir("/proc"), 0);
    const std::string nowhere = watch::SavePicture("/proc/self/spiral.lua", view);
    EXPECT_EQ(nowhere.rfind("* The picture could not be saved to /proc/spiral.png: ", 0), 0u)
        << nowhere;
}

// The whole windowed program in this process, keys queued before it starts.
CapturedRun RunWithKeys(const std::vector<std::string>& args, std::vector<std::uintptr_t> keys,
                        std::vector<std::string>* log) {
    ScriptedDisplay display(log);
    ScriptedWindowSystem windows(log);
    display.NameHandle(windows.windowHandle(), "window");
    keys.push_back(platform::kKeyEscape);
    for (std::uintptr_t key : keys) windows.PushMessage(platform::kMsgKeyDown, key);
    return RunProgramInProcess(args);
}

TEST_F(PictureFiles, SIsTheOnlyNewKeyWithoutWatch) {
    WriteFile(dir_ + "/s.lua", Lines(kCalls, kCalls.size()) + "print('drawn')\n");
    std::vector<std::string> log;
    const CapturedRun run = RunWithKeys(
        {dir_ + "/s.lua"},
        {platform::kKeySpace, platform::kKeyRight, platform::kKeyEnd, platform::kKeyHome,
         platform::kKeyPlus, platform::kKeyMinus, platform::kKeyS},
        &log);

    const std::string name = dir_ + "/s.lua";
    const std::string normal = transcript::NormalRun(name, "drawn\n");
    const std::string entering = "* Entering Main Loop.\n";
    std::string expected = normal;
    expected.insert(normal.find(entering) + entering.size(),
                    "* Picture saved to " + dir_ + "/s.png\n");
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitCode, 0);

    // The replay's keys go their default way, as every other key; the
    // window's title stays and the canvas is not touched after it shows.
    for (std::uintptr_t key : {platform::kKeySpace, platform::kKeyRight, platform::kKeyEnd,
                               platform::kKeyHome, platform::kKeyPlus, platform::kKeyMinus}) {
        const std::string line = "DefWindowProc(window, KeyDown, " + std::to_string(key) + ", 0)";
        EXPECT_EQ(std::count(log.begin(), log.end(), line), 1) << line;
    }
    EXPECT_EQ(std::count(log.begin(), log.end(), "DefWindowProc(window, KeyDown, 83, 0)"), 0);
    const auto shown = std::find(log.begin(), log.end(), "ShowWindow(window, 10)");
    ASSERT_NE(shown, log.end());
    for (auto line = shown; line != log.end(); ++line) {
        EXPECT_NE(line->rfind("LockRect(", 0), 0u) << *line;
        EXPECT_NE(line->rfind("SetWindowText(", 0), 0u) << *line;
    }

    ExpectWholeDrawingIn(dir_ + "/s.png");
}

TEST_F(PictureFiles, SInTheReplaySavesTheWholeDrawing) {
    WriteFile(dir_ + "/s.lua", Lines(kCalls, kCalls.size()));
    std::vector<std::string> log;
    const CapturedRun run = RunWithKeys(
        {"--watch", dir_ + "/s.lua"},
        {platform::kKeySpace, platform::kKeyHome, platform::kKeyRight, platform::kKeyS}, &log);
    EXPECT_NE(run.out.find("\n* Entering Main Loop.\n* Picture saved to " + dir_ + "/s.png\n"
                           "* Main loop finished.\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(std::find(log.begin(), log.end(), "SetWindowText(window, Zarkel - 1 / 6)"), log.end());

    ExpectWholeDrawingIn(dir_ + "/s.png");
}

}  // namespace
