// A window system with no display, for the renderer that writes the picture
// to a PNG file (it pairs with the in-memory display provider).
//
// Every operation succeeds: the module, the window and the icon are tokens,
// a title goes nowhere, the metrics are 0, and the tick count is the monotonic
// clock in milliseconds. A message box goes to standard error as "CAPTION: TEXT".
// The message queue starts empty and holds only what the program posts; a
// dispatched message reaches the window procedure of its window's class, and
// the default processing of a close request destroys the window.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/window_system.h"

namespace platform {

class HeadlessWindowSystem : public WindowSystem {
public:
    HeadlessWindowSystem();
    ~HeadlessWindowSystem();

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

private:
    struct Window {
        WindowProcedure procedure;
        bool alive = true;
    };

    Window* Find(WindowHandle handle);

    char moduleToken_ = 0;
    char iconToken_ = 0;
    std::map<std::string, WindowProcedure> classes_;
    // Kept after destruction, so that a handle is never reused.
    std::vector<std::unique_ptr<Window>> windows_;
    std::deque<Message> queue_;
};

}  // namespace platform
