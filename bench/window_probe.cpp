// Waits until the window titled "Zarkel" is viewable and shows a drawn
// (non-black) pixel at the given client position, then prints the wall-clock
// time in nanoseconds and the window id. Used by window_bench.sh.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

// Looks only at the root window's direct children. It returns the first child that is viewable and
// whose name is exactly "Zarkel", or 0 when none is or when the tree query fails.
Window FindViewable(Display* display) {
    Window root = DefaultRootWindow(display), parent, *children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        char* name = nullptr;
        // The && chain stops at the first failing test, so the name is fetched only for a viewable
        // window and may stay null; it is freed only when set.
        if (XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && XFetchName(display, children[i], &name) && name &&
            std::strcmp(name, "Zarkel") == 0)
            found = children[i];
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_probe COLUMN ROW\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number, so a bad argument probes the client area's
    // top-left pixel.
    int column = std::atoi(argv[1]), row = std::atoi(argv[2]);
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Window window = FindViewable(display)) {
            XImage* image = XGetImage(display, window, column, row, 1, 1, AllPlanes, ZPixmap);
            // Masked to the low 24 bits so that an alpha or padding byte cannot count as drawn. A
            // failed XGetImage reads as black and the loop simply tries again.
            unsigned long pixel = image ? XGetPixel(image, 0, 0) & 0xFFFFFF : 0;
            if (image) XDestroyImage(image);
            if (pixel != 0) {
                // The printed time comes from the system clock since the epoch, while the 30 s
                // deadline uses steady_clock so that clock changes cannot cut or stretch the wait.
                auto now = std::chrono::system_clock::now().time_since_epoch();
                std::printf("%lld %lu\n",
                            static_cast<long long>(
                                std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()),
                            window);
                XCloseDisplay(display);
                return 0;
            }
        }
        // Polling every 200 µs bounds how late the printed time can be after the pixel first
        // shows.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    XCloseDisplay(display);
    // Exit code 1 covers both a missing display and the 30 s timeout; 2 is kept for bad usage.
    return 1;
}
