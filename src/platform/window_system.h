// The window-system layer: the window, message and message-box operations that
// the window code needs, with our own names and numbers. A provider implements
// them; the window code never sees SDL.
//
// Providers:
//   sdl_window       - a real SDL2 window, its events turned into messages
//   headless_window  - no window at all, for the renderer to PNG
//   tests/support    - a scripted provider with a scripted message queue
#pragma once

#include <cstdint>

#include "platform/display.h"

namespace platform {

using InstanceHandle = void*;
using IconHandle = void*;

using WindowProcedure = std::intptr_t (*)(WindowHandle window, std::uint32_t message,
                                          std::uintptr_t wParam, std::intptr_t lParam);

// Message numbers.
inline constexpr std::uint32_t kMsgDestroy = 0x0002;
inline constexpr std::uint32_t kMsgPaint = 0x000F;
inline constexpr std::uint32_t kMsgClose = 0x0010;
inline constexpr std::uint32_t kMsgQuit = 0x0012;
inline constexpr std::uint32_t kMsgKeyDown = 0x0100;
inline constexpr std::uint32_t kMsgKeyUp = 0x0101;
inline constexpr std::uint32_t kMsgChar = 0x0102;

// Virtual-key codes of the keys that make key messages.
inline constexpr std::uintptr_t kKeyEscape = 0x1B;
inline constexpr std::uintptr_t kKeySpace = 0x20;
inline constexpr std::uintptr_t kKeyEnd = 0x23;
inline constexpr std::uintptr_t kKeyHome = 0x24;
inline constexpr std::uintptr_t kKeyRight = 0x27;
inline constexpr std::uintptr_t kKeyS = 0x53;         // the letter S, with or without Shift
inline constexpr std::uintptr_t kKeyAdd = 0x6B;       // + on the keypad
inline constexpr std::uintptr_t kKeySubtract = 0x6D;  // - on the keypad
inline constexpr std::uintptr_t kKeyPlus = 0xBB;      // the key with = and +
inline constexpr std::uintptr_t kKeyMinus = 0xBD;     // the key with - and _

// System metric indices.
inline constexpr std::int32_t kMetricCaptionHeight = 4;
inline constexpr std::int32_t kMetricBorderWidth = 5;
inline constexpr std::int32_t kMetricDialogFrameWidth = 7;

inline constexpr std::uint32_t kClassVRedraw = 0x1;
inline constexpr std::uint32_t kClassHRedraw = 0x2;
inline constexpr std::uint32_t kStyleOverlappedWindow = 0x00CF0000;
inline constexpr std::int32_t kClassIconSlot = -14;
inline constexpr std::int32_t kShowDefault = 10;
inline constexpr std::uint32_t kPeekRemove = 0x1;
inline constexpr std::uint32_t kMessageBoxIconError = 0x10;

struct WindowClass {
    std::uint32_t size;
    std::uint32_t style;
    WindowProcedure procedure;
    std::int32_t classExtra;
    std::int32_t windowExtra;
    InstanceHandle instance;
    IconHandle icon;
    void* cursor;
    void* background;
    const char* menuName;
    const char* className;
    IconHandle smallIcon;
};

struct Message {
    WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
};

class WindowSystem {
public:
    virtual InstanceHandle GetModuleHandle() = 0;
    virtual std::uint16_t RegisterClass(const WindowClass& windowClass) = 0;
    virtual std::int32_t GetSystemMetrics(std::int32_t index) = 0;
    // Creates a top-level window; hidden unless the style asks otherwise.
    virtual WindowHandle CreateWindow(std::uint32_t exStyle, const char* className,
                                      const char* title, std::uint32_t style, std::int32_t x,
                                      std::int32_t y, std::int32_t width, std::int32_t height,
                                      WindowHandle parent, void* menu, InstanceHandle instance,
                                      void* param) = 0;
    virtual IconHandle LoadIcon(InstanceHandle instance, std::int32_t resourceId) = 0;
    virtual std::uintptr_t SetClassIcon(WindowHandle window, std::int32_t slot, IconHandle icon) = 0;
    // Milliseconds since the system started.
    virtual std::uint32_t GetTickCount() = 0;
    // Modal: returns when the user has dismissed the box.
    virtual std::int32_t MessageBox(WindowHandle owner, const char* text, const char* caption,
                                    std::uint32_t type) = 0;
    virtual bool ShowWindow(WindowHandle window, std::int32_t command) = 0;
    // The window's title; false when there is no such window.
    virtual bool SetWindowText(WindowHandle window, const char* text) = 0;
    // Sends a pending paint message to the window procedure before it returns.
    virtual bool UpdateWindow(WindowHandle window) = 0;
    // Takes the next message without waiting; true if it took one.
    virtual bool PeekMessage(Message* message, WindowHandle filter, std::uint32_t first,
                             std::uint32_t last, std::uint32_t remove) = 0;
    virtual bool TranslateMessage(const Message& message) = 0;
    virtual std::intptr_t DispatchMessage(const Message& message) = 0;
    // Close destroys the window (which sends the destroy message); paint
    // validates the window so the request is not repeated.
    virtual std::intptr_t DefWindowProc(WindowHandle window, std::uint32_t message,
                                        std::uintptr_t wParam, std::intptr_t lParam) = 0;
    virtual bool PostMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) = 0;
    virtual void PostQuitMessage(std::int32_t exitCode) = 0;
    virtual bool UnregisterClass(const char* className, InstanceHandle instance) = 0;

protected:
    ~WindowSystem() = default;
};

// The window system this process uses; chosen once by the program's entry.
void SetWindowSystem(WindowSystem* windowSystem);
WindowSystem& CurrentWindowSystem();

}  // namespace platform
