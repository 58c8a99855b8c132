// zarkel --watch end to end on a private X server: the window replays the
// drawing one segment after another with the turtle's marker over it, its
// screen equal at every step to what zarkel-render draws of the script cut
// after that segment (plus a Show() for the marker); the keys pause, step,
// change the speed, start over and jump to the end, whose frame is the plain
// picture; S saves the picture beside the script.
// GoogleTest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"
#include "support/transcript.h"
#include "x_server.h"

namespace {

using e2e::Clock;
using e2e::PollUntil;
using e2e::ReadPngAsRgb;
using e2e::XServer;
using Pixels = std::vector<std::uint32_t>;
using namespace std::chrono_literals;

// One call a line; the indices of the calls that draw are the segments'.
const std::vector<std::string> kCalls = {
    "turtle.SetColor('red')",
    "turtle.Go(150)",
    "turtle.TurnLeft(90)",
    "turtle.SetColor('yellow')",
    "turtle.Go(100)",
    "turtle.PenUp()",
    "turtle.Goto(-200, -100)",
    "turtle.PenDown()",
    "turtle.SetColor(40, 160, 255)",
    "turtle.Goto(-200, 150)",
    "turtle.TurnRight(90)",
    "turtle.Go(250)",
    "turtle.Show()",
    "turtle.SetColor('green')",
    "turtle.SetAngle(180)",
    "turtle.Go(120)",
};
const std::vector<std::size_t> kSegmentCalls = {1, 4, 9, 11, 12, 15};

std::string Source(std::size_t calls) {
    std::string source;
    for (std::size_t i = 0; i < calls; ++i) source += kCalls[i] + "\n";
    return source;
}

class WatchEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.display()) GTEST_SKIP() << "Xvfb could not be started";
        dir_ = MakeTempDir();
    }
    void TearDown() override {
        if (child_ > 0 && !e2e::WaitFor(child_, 0ms)) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (!dir_.empty()) [[maybe_unused]] int ignored = std::system(("rm -rf " + dir_).c_str());
    }

    // What zarkel-render draws of the source, as the window shows it.
    Pixels Render(const std::string& source) {
        const std::string name = "render" + std::to_string(renders_++);
        WriteFile(dir_ + "/" + name + ".lua", source);
        ProcessOptions options;
        options.directory = dir_;
        EXPECT_EQ(RunProcess({BinaryDir() + "/zarkel-render", name + ".lua", name + ".png"}, options)
                      .exitCode,
                  0);
        return ReadPngAsRgb(dir_ + "/" + name + ".png");
    }
    // The drawing up to the segment, with the marker where the turtle then stands.
    Pixels Frame(std::size_t segments) {
        if (segments == 0) return Render("");
        return Render(Source(kSegmentCalls[segments - 1] + 1) + "turtle.Show()\n");
    }

    // Starts zarkel --watch on the script and waits until its window is viewable.
    Window Start(const std::string& source) {
        WriteFile(dir_ + "/draw.lua", source);
        child_ = e2e::Spawn({BinaryDir() + "/zarkel", "--watch", "draw.lua"}, dir_, server_.name(),
                            dir_ + "/out", dir_ + "/err");
        Window window = 0;
        PollUntil(20s, [&] {
            window = server_.FindViewableStartingWith("Zarkel - ").value_or(0);
            return window != 0;
        });
        EXPECT_NE(window, 0u) << "no window appeared; stderr: " << ReadFile(dir_ + "/err");
        return window;
    }

    // Waits until the title and the screen are as expected; on a timeout says what differs.
    void ExpectShown(Window window, const std::string& title, const Pixels& picture) {
        std::string shownTitle;
        long differing = 0;
        const bool reached = PollUntil(10s, [&] {
            shownTitle = server_.Title(window);
            if (shownTitle != title) return false;
            const Pixels shot = server_.Screenshot(window);
            differing = shot.size() == picture.size() ? 0 : -1;
            for (std::size_t i = 0; differing >= 0 && i < shot.size(); ++i) differing += shot[i] != picture[i];
            return differing == 0;
        });
        EXPECT_TRUE(reached) << "title \"" << shownTitle << "\" (expected \"" << title << "\"), "
                             << differing << " pixels differ";
    }

    // Segments shown now, read from the title "Zarkel - N / TOTAL".
    long ShownNow(Window window) {
        const std::string title = server_.Title(window);
        std::string digits;
        for (std::size_t i = title.find(" - ") + 3; i < title.size() && title[i] != ' '; ++i)
            if (title[i] != ',') digits += title[i];
        return digits.empty() ? -1 : std::stol(digits);
    }

    // Segments a second over about a second of the replay running.
    double MeasureRate(Window window) {
        const long before = ShownNow(window);
        const auto start = Clock::now();
        std::this_thread::sleep_for(1200ms);
        const long after = ShownNow(window);
        const std::chrono::duration<double> seconds = Clock::now() - start;
        return static_cast<double>(after - before) / seconds.count();
    }

    XServer server_;
    std::string dir_;
    pid_t child_ = -1;
    int renders_ = 0;
};

TEST_F(WatchEndToEnd, StepsThroughTheDrawingAndEndsOnThePlainPicture) {
    const std::string total = std::to_string(kSegmentCalls.size());
    std::vector<Pixels> frames;
    for (std::size_t segments = 0; segments < kSegmentCalls.size(); ++segments)
        frames.push_back(Frame(segments));
    const Pixels plain = Render(Source(kCalls.size()));
    frames.push_back(plain);

    Window window = Start(Source(kCalls.size()));
    ASSERT_NE(window, 0u);
    // Paused, then back to the empty canvas; Right draws one segment at a time.
    server_.Keys(window, {"space", "Home"});
    ExpectShown(window, "Zarkel - 0 / " + total, frames[0]);
    server_.Keys(window, {"Right", "Right", "Right"});
    ExpectShown(window, "Zarkel - 3 / " + total, frames[3]);
    server_.Keys(window, {"Right"});
    ExpectShown(window, "Zarkel - 4 / " + total, frames[4]);
    server_.Keys(window, {"Right"});
    ExpectShown(window, "Zarkel - 5 / " + total, frames[5]);
    // Paused: it stays where it is.
    std::this_thread::sleep_for(1500ms);
    ExpectShown(window, "Zarkel - 5 / " + total, frames[5]);
    server_.Keys(window, {"End"});
    ExpectShown(window, "Zarkel - " + total + " / " + total, plain);
    server_.Keys(window, {"Home", "Right"});
    ExpectShown(window, "Zarkel - 1 / " + total, frames[1]);

    // S saves the whole drawing, whatever the frame on screen.
    server_.Keys(window, {"s"});
    const std::string saved = "* Picture saved to " + dir_ + "/draw.png\n";
    EXPECT_TRUE(PollUntil(10s, [&] { return ReadFile(dir_ + "/out").find(saved) != std::string::npos; }))
        << ReadFile(dir_ + "/out");
    EXPECT_EQ(ReadPngAsRgb(dir_ + "/draw.png"), plain);

    // Played at 8 segments a second from the start, it ends on the plain picture.
    server_.Keys(window, {"Home", "plus", "KP_Add", "equal", "space"});
    ExpectShown(window, "Zarkel - " + total + " / " + total, plain);

    server_.Key(window, "Escape");
    std::optional<int> code = e2e::WaitFor(child_, 10s);
    ASSERT_TRUE(code.has_value()) << "Esc did not end the run";
    EXPECT_EQ(*code, 0);
    std::string transcript = transcript::NormalRun("draw.lua", "");
    const std::string entering = "* Entering Main Loop.\n";
    transcript.insert(transcript.find(entering) + entering.size(), saved);
    EXPECT_EQ(ReadFile(dir_ + "/out"), transcript);
    EXPECT_EQ(ReadFile(dir_ + "/err"), "");
}

TEST_F(WatchEndToEnd, PlusAndMinusDoubleAndHalveTheSpeed) {
    // 200 segments: 16 a second to start with.
    const std::string source =
        "for i = 1, 200 do turtle.SetColor(i, 255 - i, 128) turtle.Go(i % 40 + 10) "
        "turtle.TurnLeft(83) end";
    const Pixels plain = Render(source);
    Window window = Start(source);
    ASSERT_NE(window, 0u);
    server_.Keys(window, {"space", "Home"});
    ExpectShown(window, "Zarkel - 0 / 200", Frame(0));

    struct Step {
        std::vector<std::string> keys;
        double perSecond;
    } steps[] = {
        {{"space"}, 16},
        {{"plus"}, 32},
        {{"minus", "KP_Subtract"}, 8},
    };
    for (const Step& step : steps) {
        server_.Keys(window, step.keys);
        const double rate = MeasureRate(window);
        EXPECT_GT(rate, 0.6 * step.perSecond) << step.keys[0];
        EXPECT_LT(rate, 1.5 * step.perSecond) << step.keys[0];
    }
    server_.Keys(window, {"End"});
    ExpectShown(window, "Zarkel - 200 / 200", plain);

    server_.RequestClose(window);
    std::optional<int> code = e2e::WaitFor(child_, 10s);
    ASSERT_TRUE(code.has_value()) << "the close request did not end the run";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(ReadFile(dir_ + "/out"), transcript::NormalRun("draw.lua", ""));
}

}  // namespace
