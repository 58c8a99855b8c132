/*
 * Gives the program a window system with no screen. Classes map a name to a procedure, windows are
 * heap records whose addresses serve as handles, and messages wait in a first-in, first-out queue
 * until PeekMessage hands them out. A message reaches a window's procedure only through
 * DispatchMessage, which looks the handle up among live windows. DefWindowProc turns a close
 * request into a dead window plus a destroy call to its procedure.
 */
#include "platform/headless_window.h"

#include <cstdio>
#include <ctime>

namespace platform {

HeadlessWindowSystem::HeadlessWindowSystem() = default;
HeadlessWindowSystem::~HeadlessWindowSystem() = default;

// A linear search over every window ever created; a destroyed window's record stays, so its handle
// now yields null instead of matching some newer window.
HeadlessWindowSystem::Window* HeadlessWindowSystem::Find(WindowHandle handle) {
    for (const auto& window : windows_)
        if (window.get() == handle && window->alive) return window.get();
    return nullptr;
}

InstanceHandle HeadlessWindowSystem::GetModuleHandle() { return &moduleToken_; }

std::uint16_t HeadlessWindowSystem::RegisterClass(const WindowClass& windowClass) {
    // A null class name is stored under the empty string, and registering a name again replaces
    // its procedure.
    classes_[windowClass.className ? windowClass.className : ""] = windowClass.procedure;
    return 1;
}

std::int32_t HeadlessWindowSystem::GetSystemMetrics(std::int32_t) { return 0; }

WindowHandle HeadlessWindowSystem::CreateWindow(std::uint32_t, const char* className,
                                                const char*, std::uint32_t, std::int32_t,
                                                std::int32_t, std::int32_t, std::int32_t,
                                                WindowHandle, void*, InstanceHandle, void*) {
    // An unknown class still gives a handle, but its window has no procedure, so dispatching to it
    // returns 0 without calling anything.
    auto found = classes_.find(className ? className : "");
    windows_.push_back(std::make_unique<Window>(
        Window{found != classes_.end() ? found->second : nullptr}));
    return windows_.back().get();
}

IconHandle HeadlessWindowSystem::LoadIcon(InstanceHandle, std::int32_t) { return &iconToken_; }

std::uintptr_t HeadlessWindowSystem::SetClassIcon(WindowHandle, std::int32_t, IconHandle) {
    return 0;
}

std::uint32_t HeadlessWindowSystem::GetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Worked: 5 s and 250 ms on the monotonic clock give 5250.
    const std::uint64_t milliseconds = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                                       static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(milliseconds);  // wraps like a 32-bit tick count
}

std::int32_t HeadlessWindowSystem::MessageBox(WindowHandle, const char* text, const char* caption,
                                              std::uint32_t) {
    std::fflush(stdout);  // keeps the order of texts when both streams share a terminal
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    return 1;  // dismissed with OK
}

bool HeadlessWindowSystem::ShowWindow(WindowHandle, std::int32_t) { return false; }

bool HeadlessWindowSystem::SetWindowText(WindowHandle window, const char*) {
    return Find(window) != nullptr;
}

bool HeadlessWindowSystem::UpdateWindow(WindowHandle) { return true; }

bool HeadlessWindowSystem::PeekMessage(Message* message, WindowHandle, std::uint32_t,
                                       std::uint32_t, std::uint32_t remove) {
    if (queue_.empty()) return false;
    *message = queue_.front();
    // Without kPeekRemove the message stays at the front, so the next peek sees it again; the
    // window and range filters are ignored.
    if (remove & kPeekRemove) queue_.pop_front();
    return true;
}

bool HeadlessWindowSystem::TranslateMessage(const Message&) { return false; }

std::intptr_t HeadlessWindowSystem::DispatchMessage(const Message& message) {
    Window* window = Find(message.window);
    if (!window || !window->procedure) return 0;
    return window->procedure(message.window, message.message, message.wParam, message.lParam);
}

std::intptr_t HeadlessWindowSystem::DefWindowProc(WindowHandle handle, std::uint32_t message,
                                                  std::uintptr_t, std::intptr_t) {
    if (message == kMsgClose) {
        if (Window* window = Find(handle)) {
            // Marked dead before the destroy call, so a procedure that posts back to this window
            // during kMsgDestroy gets false.
            window->alive = false;
            if (window->procedure) window->procedure(handle, kMsgDestroy, 0, 0);
        }
    }
    return 0;
}

bool HeadlessWindowSystem::PostMessage(WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wParam, std::intptr_t lParam) {
    // A null window always queues; only a handle that is unknown or already destroyed is refused.
    if (window && !Find(window)) return false;
    queue_.push_back({window, message, wParam, lParam});
    return true;
}

void HeadlessWindowSystem::PostQuitMessage(std::int32_t exitCode) {
    // The quit message carries no window, so DispatchMessage finds none and drops it; the exit
    // code rides in wParam.
    queue_.push_back({nullptr, kMsgQuit, static_cast<std::uintptr_t>(exitCode), 0});
}

bool HeadlessWindowSystem::UnregisterClass(const char* className, InstanceHandle) {
    return classes_.erase(className ? className : "") > 0;
}

}  // namespace platform
