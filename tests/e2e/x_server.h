// A private X server (Xvfb) for the end-to-end tests, with what they do on
// it: start programs on its display, find windows, read titles and the
// screen, send keys (xdotool) and the window manager's close request.
// Include it after GoogleTest: the X11 headers define macros (None, Bool)
// that clash with it.
#pragma once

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
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/run_process.h"

namespace e2e {

using Clock = std::chrono::steady_clock;

// A program on the given X display (none: the server itself).
inline pid_t Spawn(const std::vector<std::string>& argv, const std::string& directory,
                   const std::string& display, const std::string& outPath,
                   const std::string& errPath, int fd3 = -1) {
    ProcessOptions options;
    options.directory = directory;
    options.unsetEnv = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    if (!display.empty()) options.setEnv = {{"DISPLAY", display}};
    options.fd3 = fd3;
    return SpawnProcess(argv, options, outPath, errPath);
}

// The exit code, or nullopt when the process has not ended within the time.
inline std::optional<int> WaitFor(pid_t child, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

// Polls until the condition holds; false when the time ran out first.
inline bool PollUntil(std::chrono::milliseconds limit, const std::function<bool()>& condition) {
    auto deadline = Clock::now() + limit;
    while (true) {
        if (condition()) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Pixels as 0xRRGGBB, row after row.
inline std::vector<std::uint32_t> ReadPngAsRgb(const std::string& path) {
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
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    Display* display() const { return display_; }
    const std::string& name() const { return name_; }

    // The viewable top-level window with this title, if there is one now.
    std::optional<Window> FindViewable(const std::string& title) {
        return FindViewableWhere([&](const std::string& name) { return name == title; });
    }
    // The same, for a title that begins with `prefix`.
    std::optional<Window> FindViewableStartingWith(const std::string& prefix) {
        return FindViewableWhere([&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
    }

    std::string Title(Window window) {
        char* name = nullptr;
        std::string title;
        if (XFetchName(display_, window, &name) && name) title = name;
        if (name) XFree(name);
        return title;
    }

    // The client area as 0xRRGGBB pixels, row after row; empty if it cannot be read.
    std::vector<std::uint32_t> Screenshot(Window window, int width = 800, int height = 600) {
        std::vector<std::uint32_t> pixels;
        XImage* shot = XGetImage(display_, window, 0, 0, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), AllPlanes, ZPixmap);
        if (shot == nullptr) return pixels;
        pixels.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        for (int row = 0; row < height; ++row)
            for (int column = 0; column < width; ++column)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(shot, column, row) & 0xFFFFFF));
        XDestroyImage(shot);
        return pixels;
    }

    // Each key pressed and released in turn, with the window focused.
    void Keys(Window window, const std::vector<std::string>& keys) {
        Run({"xdotool", "windowfocus", "--sync", std::to_string(window)});
        std::vector<std::string> press{"xdotool", "key", "--clearmodifiers"};
        press.insert(press.end(), keys.begin(), keys.end());
        Run(press);
    }
    void Key(Window window, const char* key) {
        Keys(window, {key});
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
    std::optional<Window> FindViewableWhere(const std::function<bool(const std::string&)>& wanted) {
        Window root = DefaultRootWindow(display_), parent, *children = nullptr;
        unsigned count = 0;
        std::optional<Window> found;
        if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return found;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes attributes;
            char* name = nullptr;
            if (XGetWindowAttributes(display_, children[i], &attributes) &&
                attributes.map_state == IsViewable && XFetchName(display_, children[i], &name) &&
                name && wanted(name))
                found = children[i];
            if (name) XFree(name);
        }
        if (children) XFree(children);
        return found;
    }

    void Run(const std::vector<std::string>& argv) {
        pid_t child = Spawn(argv, dir_, name_, dir_ + "/tool.out", dir_ + "/tool.err");
        WaitFor(child, std::chrono::seconds(10));
    }

    std::string dir_;
    pid_t pid_ = -1;
    std::string name_;
    Display* display_ = nullptr;
};

}  // namespace e2e
