// The windowed program end to end on a private X server: the window appears
// only after the script, shows exactly what zarkel-render draws, ignores other
// keys, and Esc or the window manager's close request end the run.
// GoogleTest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"
#include "support/transcript.h"
#include "x_server.h"

namespace {

using e2e::Clock;
using e2e::ReadPngAsRgb;
using e2e::Spawn;
using e2e::WaitFor;
using e2e::XServer;

const std::string kScript =
    "turtle.SetColor('red') for i = 1, 60 do turtle.Go(i * 4) turtle.TurnLeft(89) end\n"
    "turtle.SetColor(30, 200, 90) turtle.Goto(-399, 299) turtle.Goto(399, -299) turtle.Show()\n"
    "print('script done')\n";

std::string Transcript(const std::string& name) {
    return transcript::NormalRun(name, "script done\n");
}

class WindowEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server_.display()) GTEST_SKIP() << "Xvfb could not be started";
        dir_ = MakeTempDir();
        WriteFile(dir_ + "/draw.lua", kScript);
    }
    void TearDown() override {
        if (child_ > 0 && !WaitFor(child_, std::chrono::milliseconds(0))) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        if (!dir_.empty()) [[maybe_unused]] int ignored = std::system(("rm -rf " + dir_).c_str());
    }

    // Starts the program and waits until its window is viewable.
    Window Start() {
        child_ = Spawn({BinaryDir() + "/zarkel", "draw.lua"}, dir_, server_.name(),
                       dir_ + "/out", dir_ + "/err");
        auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline) {
            if (auto window = server_.FindViewable("Zarkel")) return *window;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "no window appeared; stderr: " << ReadFile(dir_ + "/err");
        return 0;
    }

    XServer server_;
    std::string dir_;
    pid_t child_ = -1;
};

TEST_F(WindowEndToEnd, ShowsThePictureAndClosesWithEsc) {
    Window window = Start();
    ASSERT_NE(window, 0u);
    // The window is viewable only once the script has ended and the console says so.
    EXPECT_NE(ReadFile(dir_ + "/out").find("* Entering Main Loop.\n"), std::string::npos);

    XWindowAttributes attributes;
    ASSERT_TRUE(XGetWindowAttributes(server_.display(), window, &attributes));
    EXPECT_EQ(attributes.width, 800);
    EXPECT_EQ(attributes.height, 600);
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(server_.display(), window, DefaultRootWindow(server_.display()), 0, 0,
                          &x, &y, &child);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);

    // The screenshot equals what zarkel-render writes for the same script.
    ProcessOptions options;
    options.directory = dir_;
    ASSERT_EQ(RunProcess({BinaryDir() + "/zarkel-render", "draw.lua", "draw.png"}, options).exitCode, 0);
    std::vector<std::uint32_t> expected = ReadPngAsRgb(dir_ + "/draw.png");
    ASSERT_EQ(expected.size(), 800u * 600u);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the first frames are presented
    XImage* shot = XGetImage(server_.display(), window, 0, 0, 800, 600, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    long differing = 0;
    std::string first;
    for (int row = 0; row < 600; ++row)
        for (int column = 0; column < 800; ++column) {
            std::uint32_t got = XGetPixel(shot, column, row) & 0xFFFFFF;
            std::uint32_t want = expected[static_cast<std::size_t>(row) * 800 + column];
            if (got != want && differing++ == 0)
                first = std::to_string(column) + ", " + std::to_string(row);
        }
    XDestroyImage(shot);
    EXPECT_EQ(differing, 0) << "first differing pixel (" << first << ")";

    // Another key leaves the window open.
    server_.Key(window, "a");
    EXPECT_FALSE(WaitFor(child_, std::chrono::milliseconds(500)).has_value());
    EXPECT_TRUE(server_.FindViewable("Zarkel").has_value());

    server_.Key(window, "Escape");
    std::optional<int> code = WaitFor(child_, std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value()) << "Esc did not end the run";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(ReadFile(dir_ + "/out"), Transcript("draw.lua"));
    EXPECT_EQ(ReadFile(dir_ + "/err"), "");
}

TEST_F(WindowEndToEnd, CloseRequestEndsTheRunLikeEsc) {
    Window window = Start();
    ASSERT_NE(window, 0u);
    server_.RequestClose(window);
    std::optional<int> code = WaitFor(child_, std::chrono::seconds(10));
    ASSERT_TRUE(code.has_value()) << "the close request did not end the run";
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(ReadFile(dir_ + "/out"), Transcript("draw.lua"));
    EXPECT_EQ(ReadFile(dir_ + "/err"), "");
}

}  // namespace
