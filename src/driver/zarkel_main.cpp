// zarkel: runs a Lua script that draws with the turtle, then shows the
// picture in a window until Esc or the close button.
#include "driver/program.h"
#include "platform/sdl_display.h"
#include "platform/sdl_window.h"

int main(int argc, char** argv) {
    platform::SdlWindowSystem windowSystem;
    platform::SdlDisplayProvider displayProvider(windowSystem);
    platform::SetWindowSystem(&windowSystem);
    platform::SetDisplayProvider(&displayProvider);
    return RunProgram(argc, argv);
}
