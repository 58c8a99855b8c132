// SDL2 provider of the window-system layer: each window is an SDL window, and
// SDL's events become our messages.
//
// What it implements, the effects that the window code relies on:
//   - windows are created hidden and shown by ShowWindow; SDL sizes a window by
//     its client area and the window manager adds any frame outside it, so the
//     frame metrics are all 0 and the size passed to CreateWindow is the client size;
//   - one message queue of our own, filled from SDL's queue at every Peek and
//     before every Post, so posted messages keep their place among SDL events;
//   - paint requests are a flag per window, as the message loop expects: Peek
//     reports a paint only when no other message waits, and it stays pending
//     until DefWindowProc validates it;
//   - Esc, Space, + (and =), keypad +, -, keypad -, Right, Home, End and S
//     arrive as key-down messages with their virtual-key codes (repeats of a
//     held key too), at the focus window, or at the visible one when there is
//     no window manager to tell SDL the focus; no other key and no key
//     release makes a message;
//   - a window's title is its SDL window's title;
//   - the window manager's close request becomes a close message (the quit
//     event that SDL adds after it makes none); DefWindowProc's close destroys
//     the window, which drops the messages still queued for it: it is hidden
//     and the destroy message is sent, while the SDL window itself is freed
//     only once no renderer uses it any more (the display provider's device
//     goes first);
//   - the one icon is built into the program and answers to resource 101; as
//     the class icon it shows on the class's windows;
//   - TranslateMessage translates nothing.
// What it refuses (with its failure value: 0, null or false): classes that
// bring an icon of their own, visible or child windows, class icons other
// than the built-in one, ShowWindow other than kShowDefault, PeekMessage with
// a window filter, a message range or without kPeekRemove, messages posted to
// no window, and message boxes other than error boxes with a text and a
// caption. Nothing here knows menus, cursors or the mouse.
//
// SDL's video is started on first need, and only when the environment names a
// display (DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER); without one nothing of
// SDL runs, CreateWindow gives null and MessageBox writes to standard error.
// One window system per process; devices made on its windows must be released
// before it goes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;

namespace platform {

// The SDL video drivers to try, comma separated, for the given environment
// values (null or empty means unset); empty when the run has no display.
// A driver named in SDL_VIDEODRIVER is taken as asked, even "offscreen" or
// "dummy"; otherwise only X11 and Wayland are tried, and Wayland only when its
// socket can be found without libwayland complaining on standard error.
std::string ChooseVideoDrivers(const char* sdlVideoDriver, const char* display,
                               const char* waylandDisplay, const char* xdgRuntimeDir);

class SdlWindowSystem final : public WindowSystem {
public:
    SdlWindowSystem();
    ~SdlWindowSystem();
    SdlWindowSystem(const SdlWindowSystem&) = delete;
    SdlWindowSystem& operator=(const SdlWindowSystem&) = delete;

    InstanceHandle GetModuleHandle() override;
    std::uint16_t RegisterClass(const WindowClass& windowClass) override;
    std::int32_t GetSystemMetrics(std::int32_t index) override;
    WindowHandle CreateWindow(std::uint32_t exStyle, const char* className, const char* title,
                              std::uint32_t style, std::int32_t x, std::int32_t y,
                              std::int32_t width, std::int32_t height, WindowHandle parent,
                              void* menu, InstanceHandle instance, void* param) override;
    IconHandle LoadIcon(InstanceHandle instance, std::int32_t resourceId) override;
    std::uintptr_t SetClassIcon(WindowHandle window, std::int32_t slot, IconHandle icon) override;
    std::uint32_t GetTickCount() override;
    std::int32_t MessageBox(WindowHandle owner, const char* text, const char* caption,
                            std::uint32_t type) override;
    bool ShowWindow(WindowHandle window, std::int32_t command) override;
    bool SetWindowText(WindowHandle window, const char* text) override;
    bool UpdateWindow(WindowHandle window) override;
    bool PeekMessage(Message* message, WindowHandle filter, std::uint32_t first,
                     std::uint32_t last, std::uint32_t remove) override;
    bool TranslateMessage(const Message& message) override;
    std::intptr_t DispatchMessage(const Message& message) override;
    std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam) override;
    bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    void PostQuitMessage(std::int32_t exitCode) override;
    bool UnregisterClass(const char* className, InstanceHandle instance) override;

    // For the display provider.

    // Starts SDL's video on the first call; true while it runs on a display.
    bool StartVideo();
    // The SDL window of a window that exists and is not destroyed, else null.
    SDL_Window* SdlWindowOf(WindowHandle window) const;
    // Changes whenever the window's picture on screen was lost (shown, exposed,
    // resized), so a device knows it must draw again.
    std::uint64_t ScreenSerial(WindowHandle window) const;
    // A device renders into the window from Attach to Detach; the SDL window is
    // kept until then even if the window is destroyed meanwhile.
    void AttachRenderer(WindowHandle window);
    void DetachRenderer(WindowHandle window);
    // Waits at most timeoutMs for something for the message loop to take;
    // true at once if a message, a paint or an SDL event is already waiting.
    bool WaitForInput(std::uint32_t timeoutMs);

private:
    struct Class;
    struct Window;
    enum class Video { NotTried, Running, Unavailable };

    Class* FindClass(const char* name);
    Window* Find(WindowHandle window) const;
    Window* FindLive(WindowHandle window) const;
    Window* FindBySdlId(std::uint32_t id) const;
    Window* FirstVisible() const;
    void Drain();
    void Translate(const SDL_Event& event);
    void Invalidate(Window* window);
    void Destroy(Window* window);
    void FreeSdlWindow(Window* window);
    SDL_Surface* BuiltInIcon();

    Video video_ = Video::NotTried;
    std::vector<Class> classes_;
    std::vector<std::unique_ptr<Window>> windows_;
    std::deque<Message> queue_;
    SDL_Surface* icon_ = nullptr;
    bool eventsRead_ = false;  // SDL has just read the display's events
};

}  // namespace platform
