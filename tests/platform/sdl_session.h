// A window system on a chosen SDL video driver, with the program's window
// class and a window procedure that records what it receives and leaves the
// rest to default processing, as the program's own procedure does.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/sdl_window.h"

// Sets environment variables (null: unset) for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (auto [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            if (value) {
                setenv(name, value, 1);
            } else {
                unsetenv(name);
            }
        }
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct ReceivedMessage {
    platform::WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wParam;
    bool operator==(const ReceivedMessage&) const = default;
};

class SdlSession {
public:
    // videoDriver: the value of SDL_VIDEODRIVER, or null to leave the choice to the environment.
    explicit SdlSession(const char* videoDriver) : env_({{"SDL_VIDEODRIVER", videoDriver}}) {
        current_ = this;
    }
    ~SdlSession() { current_ = nullptr; }

    platform::WindowHandle OpenWindow() {
        platform::WindowClass windowClass{};
        windowClass.size = sizeof windowClass;
        windowClass.style = platform::kClassHRedraw | platform::kClassVRedraw;
        windowClass.procedure = &Procedure;
        windowClass.instance = windows.GetModuleHandle();
        windowClass.className = kClassName;
        windows.RegisterClass(windowClass);
        return windows.CreateWindow(0, kClassName, "Zarkel", platform::kStyleOverlappedWindow, 100,
                                    50, 800, 600, nullptr, nullptr, windows.GetModuleHandle(),
                                    nullptr);
    }

    static constexpr const char* kClassName = "zt2D Zarkel";

private:
    static std::intptr_t Procedure(platform::WindowHandle window, std::uint32_t message,
                                   std::uintptr_t wParam, std::intptr_t lParam) {
        current_->received.push_back({window, message, wParam});
        return current_->windows.DefWindowProc(window, message, wParam, lParam);
    }

    ScopedEnv env_;  // set before the window system starts SDL, restored after it has gone

public:
    platform::SdlWindowSystem windows;
    std::vector<ReceivedMessage> received;

private:
    static inline SdlSession* current_ = nullptr;
};
