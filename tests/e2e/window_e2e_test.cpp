// The windowed program end to end on a private X server: the window appears
// only after the script, shows exactly what zarkel-render draws, ignores other
// keys, and Esc or the window manager's close request end the run.
// GoogleTest first: the X11 headers define macros (None, Bool) that clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
// clang-format on
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"
#include "support/transcript.h"

namespace {

using Clock = std::chrono::steady_clock;

// A program on the given X display (none: the server itself).
pid_t Spawn(const std::vector<std::string>& argv, const std::string& directory,
            const std::string& display, const std::string& outPath, const std::string& errPath,
            int fd3 = -1) {
    ProcessOptions options;
    options.directory = directory;
    options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (!display.empty()) options.setEnv = {{"DISPLAY", display}};
    options.fd3 = fd3;
    return SpawnProcess(argv, options, outPath, errPath);
}

// The exit code, or nullopt when the process has not ended within the time.
std::optional<int> WaitFor(pid_t child, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

class XServer {
public:
    XServer() {
        dir_ = MakeTempDir();
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = Spawn({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp"},
                     dir_, "", dir_ + "/xvfb.out", dir_ + "/xvfb.err", fds[1]);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        display_ = XOpenDisplay(name_.c_str());
    }
    ~XServer() {
        if (display_) XCloseDisplay(display_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        [[maybe_unused]] int ignored = std::system(("rm -rf " + dir_).c_str());
    }

    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

    // The viewable top-level window with this title, if there is one now.
    std::optional<Window> FindViewable(const char* title) {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && XFetchName(display_, children[i], &name) &&
                name && std::string(name) == title)
                found = children[i];
            if (name) XFree(name);
        }
        if (children) XFree(children);
        return found;
    }

    void Key(Window window, const char* key) {
        std::string id = std::to_string(window);
        Run({"xdotool", "windowfocus", "--sync", id});
        Run({"xdotool", "key", "--clearmodifiers", key});
        Run({"xdotool", "keyup", key});
    }

    // What a window manager sends when the user clicks the close button.
    void RequestClose(Window window) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display_, window, False, NoEventMask, &event);
        XFlush(display_);
    }

private:
    void Run(const std::vector<std::string>& argv) {
        pid_t child = Spawn(argv, dir_, name_, dir_ + "/tool.out", dir_ + "/tool.err");
        WaitFor(child, std::chrono::seconds(10));
    }

    std::string dir_;
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

std::vector<std::uint32_t> ReadPngAsRgb(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    std::vector<std::uint32_t> pixels;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return pixels;
    image.format = PNG_FORMAT_BGRA;
    pixels.resize(image.width * image.height);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) pixels.clear();
    for (auto& pixel : pixels) pixel &= 0xFFFFFF;
    png_image_free(&image);
    return pixels;
}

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
