// The program's window and the loop that shows the picture once the script
// has ended. Reaches the window system only through platform::WindowSystem.
#pragma once

#include <cstdint>

#include "platform/window_system.h"

extern platform::InstanceHandle g_instance;
extern platform::WindowHandle g_window;
extern bool g_quit;

// What the program adds to the shown window, told from the main loop: before
// every frame the window draws (the canvas is unlocked then), and of every key
// pressed in the window other than Esc. Without one, the loop is just the
// window's own.
class WindowListener {
public:
    virtual void BeforeFrame() = 0;
    // True when the key was taken; otherwise it goes to the default processing.
    virtual bool OnKey(std::uintptr_t key) = 0;

protected:
    ~WindowListener() = default;
};

// None by default; the listener must outlive its use by the main loop.
void SetWindowListener(WindowListener* listener);

// On success the window exists hidden, g_manager and g_turtle exist and the
// canvas is locked and clear. On failure the user has been told and g_quit is set.
void InitGraphics();
// Unlocks the canvas, shows the window until it is closed, then tears down.
void RunMainLoop();
// Deletes the turtle, destroys the manager and unregisters the window class:
// the end of RunMainLoop, also used by a run that shows no window.
void TearDownGraphics();
std::intptr_t WindowProc(platform::WindowHandle window, std::uint32_t message,
                         std::uintptr_t wParam, std::intptr_t lParam);
void PaintFrame();
