// The windowed program with no display: the headless window system, the
// in-memory display, and a user who presses Esc as soon as the window shows.
#include "driver/program.h"
#include "platform/headless_window.h"
#include "platform/memory_display.h"

namespace {

class EscapeAtOnce : public platform::HeadlessWindowSystem {
public:
    bool ShowWindow(platform::WindowHandle window, std::int32_t command) override {
        shown_ = window;
        return HeadlessWindowSystem::ShowWindow(window, command);
    }
    bool PeekMessage(platform::Message* message, platform::WindowHandle filter,
                     std::uint32_t first, std::uint32_t last, std::uint32_t remove) override {
        if (shown_ != nullptr && !pressed_) {
            pressed_ = true;
            *message = {shown_, platform::kMsgKeyDown, platform::kKeyEscape, 0};
            return true;
        }
        return HeadlessWindowSystem::PeekMessage(message, filter, first, last, remove);
    }

private:
    platform::WindowHandle shown_ = nullptr;
    bool pressed_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    EscapeAtOnce windowSystem;
    platform::MemoryDisplayProvider displayProvider;
    platform::SetWindowSystem(&windowSystem);
    platform::SetDisplayProvider(&displayProvider);
    return RunProgram(argc, argv);
}
