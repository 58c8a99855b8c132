// The windowed program's whole run inside the test process, on the window
// system and display provider that the test has installed, and a scripted
// window system whose calls can be refused and that lets the test step in at
// fixed moments of the run.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/scripted_window.h"

struct CapturedRun {
    std::string out;    // standard output
    std::string err;    // standard error
    int exitCode = -1;
};

// Runs RunProgram with the program name and `args` as its command line.
// Standard input is at end of file for the run (the pause never waits), and
// both output streams are captured. The process-wide state starts as in a
// fresh process; what an error ending leaves to the end of the process (the
// turtle and the manager) is freed afterwards, so that a leak checker sees
// only real leaks. A script must not call os.exit: it would end the tests.
CapturedRun RunProgramInProcess(const std::vector<std::string>& args);

// Refuses the calls named with Refuse, each in the way the window system
// reports a failure, without any effect of the call:
//   RegisterClass -> 0, no class          CreateWindow -> null, no window
//   LoadIcon -> null                       SetClassIcon -> 0
//   MessageBox -> 0, no box shown          ShowWindow -> false, stays hidden
//   UpdateWindow -> false, no paint        UnregisterClass -> false, stays registered
// A refused call is logged as "Name refused".
class FaultyWindowSystem : public ScriptedWindowSystem {
public:
    using ScriptedWindowSystem::ScriptedWindowSystem;

    void Refuse(std::string call) { refused_.insert(std::move(call)); }

    // Run when the graphics start (the first window-system call, after the
    // script file was tested), when the window is to be shown (the script has
    // ended and the canvas is unlocked), and when Esc asks the window to close.
    std::function<void()> onStart;
    std::function<void()> onShow;
    std::function<void()> onClose;

    platform::InstanceHandle GetModuleHandle() override;
    std::uint16_t RegisterClass(const platform::WindowClass& windowClass) override;
    platform::WindowHandle CreateWindow(std::uint32_t exStyle, const char* className,
                                        const char* title, std::uint32_t style, std::int32_t x,
                                        std::int32_t y, std::int32_t width, std::int32_t height,
                                        platform::WindowHandle parent, void* menu,
                                        platform::InstanceHandle instance, void* param) override;
    platform::IconHandle LoadIcon(platform::InstanceHandle instance,
                                  std::int32_t resourceId) override;
    std::uintptr_t SetClassIcon(platform::WindowHandle window, std::int32_t slot,
                                platform::IconHandle icon) override;
    std::int32_t MessageBox(platform::WindowHandle owner, const char* text, const char* caption,
                            std::uint32_t type) override;
    bool ShowWindow(platform::WindowHandle window, std::int32_t command) override;
    bool UpdateWindow(platform::WindowHandle window) override;
    bool PostMessage(platform::WindowHandle window, std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) override;
    bool UnregisterClass(const char* className, platform::InstanceHandle instance) override;

private:
    // True (and logged) when the call is refused.
    bool Refused(const char* call);

    std::set<std::string, std::less<>> refused_;
};
