// SDL wakes its own event wait by sending a client message to one of its
// windows over a second display connection. When that message reaches the X
// server after the window was destroyed (the user pressed Esc a moment
// before), the server answers BadWindow; the answer is read when SDL closes
// that connection at the very end, after SDL has put back the error handler
// that was there before it started, and Xlib's default handling of any error
// is to print it and exit(1): a clean close would end with exit code 1.
// The window is gone on purpose, so that one error is ignored; every other
// error goes on to Xlib's default handling. Installed before SDL starts, this
// is the handler SDL hands on to while it runs and puts back when it quits.
#include "platform/sdl_x11_errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace platform {
namespace {

XErrorHandler previousHandler = nullptr;

int IgnoreWakeupToDestroyedWindow(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) return 0;
    return previousHandler != nullptr ? previousHandler(display, error) : 0;
}

}  // namespace

void ToleratePostDestroyWakeups() {
    XErrorHandler installed = XSetErrorHandler(IgnoreWakeupToDestroyedWindow);
    if (installed != IgnoreWakeupToDestroyedWindow) previousHandler = installed;
}

}  // namespace platform
