// A window system for tests: one window, a message queue the test fills,
// chosen metrics and tick count, and a log line for every call.
//
// While it exists it is the process's window system (the constructor
// installs it, the destructor uninstalls it).
//
// Log lines read like the calls, with handles by name ("instance", "window",
// "icon", "null") and messages by name ("Close", "KeyDown", ...), e.g.
//   CreateWindow(0, zt2D Zarkel, Zarkel, 0xCF0000, 100, 50, 808, 627, null, null, instance, null)
// A message that the window system itself delivers to the window procedure
// (from UpdateWindow, DispatchMessage or the default processing of a close)
// is logged as "-> Paint", "-> Destroy", ... just before it is delivered.
//
// Behaviour, as the window code relies on it:
//   - PeekMessage takes the oldest queued message; with the queue empty it
//     reports Paint while the window is shown and not yet validated. A
//     PushNoMessage step makes one PeekMessage find nothing. Once the queue
//     has stayed empty for kIdlePeekLimit calls in a row while the window
//     exists, it reports a test failure and hands out Close, so that a main
//     loop under test cannot spin for ever.
//   - TranslateMessage queues a Char message for a KeyDown of a key that
//     types a character (letters, digits, space, Esc, Enter, Tab, Backspace).
//   - DispatchMessage calls the procedure of the registered class.
//   - DefWindowProc: Close destroys the window, which delivers Destroy;
//     Paint validates the window.
//   - ShowWindow makes the window visible and in need of a paint, which
//     UpdateWindow then delivers at once.
//   - MessageBox records its arguments and returns at once, as if OK was pressed.
//   - SetWindowText keeps the title while the window exists (title()).
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/window_system.h"

class ScriptedWindowSystem : public platform::WindowSystem {
public:
    // Lines go to `log`, which may be shared with another scripted provider so
    // that the order of calls across both layers shows; by default to a log
    // of its own.
    explicit ScriptedWindowSystem(std::vector<std::string>* log = nullptr);
    ~ScriptedWindowSystem();
    ScriptedWindowSystem(const ScriptedWindowSystem&) = delete;
    ScriptedWindowSystem& operator=(const ScriptedWindowSystem&) = delete;

    static constexpr int kIdlePeekLimit = 1000;

    // Script.
    void SetMetric(std::int32_t index, std::int32_t value);
    void SetTickCount(std::uint32_t ticks) { tickCount_ = ticks; }
    // Queues a message for the window (whether or not it exists yet).
    void PushMessage(std::uint32_t message, std::uintptr_t wParam = 0, std::intptr_t lParam = 0);
    // The PeekMessage that reaches this step finds the queue empty.
    void PushNoMessage();

    // Observe.
    std::vector<std::string>& log() { return *log_; }
    platform::WindowHandle windowHandle() { return &window_; }
    bool windowExists() const { return window_.exists; }
    bool windowVisible() const { return window_.visible; }
    bool classRegistered() const { return registered_.has_value(); }
    std::size_t queuedMessages() const { return queue_.size(); }
    const std::string& title() const { return title_; }

    struct MessageBoxCall {
        platform::WindowHandle owner;
        std::string text;
        std::string caption;
        std::uint32_t type;
    };
    const std::vector<MessageBoxCall>& messageBoxes() const { return messageBoxes_; }

    platform::InstanceHandle GetModuleHandle() override;
    std::uint16_t RegisterClass(const platform::WindowClass& windowClass) override;
    std::int32_t GetSystemMetrics(std::int32_t index) override;
    platform::WindowHandle CreateWindow(std::uint32_t exStyle, const char* className,
                                        const char* title, std::uint32_t style, std::int32_t x,
                                        std::int32_t y, std::int32_t width, std::int32_t height,
                                        platform::WindowHandle parent, void* menu,
                                        platform::InstanceHandle instance, void* param) override;
    platform::IconHandle LoadIcon(platform::InstanceHandle instance,
                                  std::int32_t resourceId) override;
    std::uintptr_t SetClassIcon(platform::WindowHandle window, std::int32_t slot,
                                platform::IconHandle icon) override;
    std::uint32_t GetTickCount() override;
    std::int32_t MessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                            std::uint32_t type) override;
    bool ShowWindow(platform::WindowHandle window, std::int32_t command) override;
    bool SetWindowText(platform::WindowHandle window, const char* text) override;
    bool UpdateWindow(platform::WindowHandle window) override;
    bool PeekMessage(platform::Message* message, platform::WindowHandle filter,
                     std::uint32_t first, std::uint32_t last, std::uint32_t remove) override;
    bool TranslateMessage(const platform::Message& message) override;
    std::intptr_t DispatchMessage(const platform::Message& message) override;
    std::intptr_t DefWindowProc(platform::WindowHandle window, std::uint32_t message,
                                std::uintptr_t wParam, std::intptr_t lParam) override;
    bool PostMessage(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    void PostQuitMessage(std::int32_t exitCode) override;
    bool UnregisterClass(const char* className, platform::InstanceHandle instance) override;

private:
    struct Window {
        bool exists = false;
        bool visible = false;
        bool needsPaint = false;
        platform::WindowProcedure procedure = nullptr;
    };

    void Log(std::string line) { log_->push_back(std::move(line)); }
    std::string Name(const void* handle) const;
    std::intptr_t Deliver(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

    std::vector<std::string> ownLog_;
    std::vector<std::string>* log_;
    char instanceToken_ = 0;
    char iconToken_ = 0;
    Window window_;
    std::optional<platform::WindowClass> registered_;
    std::string registeredName_;
    std::int32_t dialogFrame_ = 3;
    std::int32_t border_ = 1;
    std::int32_t caption_ = 19;
    std::uint32_t tickCount_ = 4242;
    std::deque<std::optional<platform::Message>> queue_;  // nullopt: a step with no message
    int idlePeeks_ = 0;
    std::vector<MessageBoxCall> messageBoxes_;
    std::string title_;
};

// Names a message number for log lines: "Close", "KeyDown", or "0x0200".
std::string MessageName(std::uint32_t message);
