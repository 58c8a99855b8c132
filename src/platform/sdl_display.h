// SDL2 provider of the display layer, for windows of SdlWindowSystem.
//
// What it implements:
//   - an adapter is an SDL video display; every display whose desktop is at
//     least 800 x 600 lists an 800 x 600 X8R8G8B8 mode (the picture is shown in
//     a window, so any mode the desktop can hold will do), after the display's
//     own modes that fit its desktop;
//   - a device is SDL's software renderer on the focus window; the back buffer
//     has the client size at creation and is stretched to the client area if
//     the window is resized;
//   - a texture keeps its pixels in system memory (pitch 4 x width rounded up to
//     16 bytes), so they persist from lock to lock; unlocking uploads the locked
//     part to an SDL texture;
//   - Clear and the sprite's draws (a 1:1 copy, alpha-blended with
//     kSpriteAlphaBlend, its point `center` on `position`) are recorded and done
//     at Present, which skips the work when the frame is the one already on
//     screen and nothing was exposed, resized or uploaded since;
//   - Present keeps the pace of the display's refresh (60 Hz when SDL does not
//     know it): at most one frame per period, sleeping until the next one is
//     due but never past a waiting message. A Present that is woken by a
//     message before its frame is due returns without showing the frame; the
//     caller draws again on its next pass anyway.
// What it does not: full-screen devices, mipmaps, textures with a usage,
// depth buffers, Present with rectangles or another window.
//
// Objects are reference counted as the layer says; a texture or sprite keeps
// its device, and a device its display system, until it is released itself.
#pragma once

#include "platform/display.h"

namespace platform {

class SdlWindowSystem;

class SdlDisplayProvider final : public DisplayProvider {
public:
    explicit SdlDisplayProvider(SdlWindowSystem& windows) : windows_(windows) {}

    // Null unless the version is kVersion and SDL's video runs on a display.
    DisplaySystem* CreateDisplaySystem(std::uint32_t version) override;
    Result CreateSprite(Device* device, Sprite** sprite) override;

private:
    SdlWindowSystem& windows_;
};

}  // namespace platform
