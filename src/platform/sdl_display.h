// SDL2 provider of the display layer, for windows of SdlWindowSystem.
//
// What it implements, the effects that the canvas manager relies on:
//   - an adapter is an SDL video display; a display whose desktop is at least
//     800 x 600 lists the one mode 800 x 600 X8R8G8B8 (the picture is shown in
//     a window, so any desktop that can hold the window will do), any other
//     display lists nothing;
//   - a device is SDL's software renderer on the focus window; the back buffer
//     has the client size at creation and is stretched to the client area if
//     the window is resized;
//   - a texture keeps its pixels in system memory (pitch 4 x width), so they
//     persist from lock to lock; unlocking uploads them to an SDL texture;
//   - a frame is a Clear of the whole back buffer (black when there is none)
//     and at most one sprite draw, a 1:1 alpha-blended copy of a whole texture
//     with its point `center` on `position`; both are done at Present, which
//     skips the work when the frame is the one already on screen and nothing
//     was exposed, resized or uploaded since;
//   - Present keeps the pace of the display's refresh (60 Hz when SDL does not
//     know it): at most one frame per period, sleeping until the next one is
//     due but never past a waiting message. A Present that is woken by a
//     message before its frame is due returns without showing the frame; the
//     caller draws again on its next pass anyway.
// What it refuses (with kFail, or no display system for a version other than
// kVersion): full-screen devices, devices on another window than the focus
// window, back buffers of a chosen size or of a format other than A8R8G8B8;
// textures other than single-level A8R8G8B8 managed ones; locks of a part of
// a texture, a second lock, and a lock of a texture that the frame being
// built draws; Clear of rectangles or of anything but the target; sprites
// without alpha blending, tinted draws, draws of a part of a texture, of a
// locked one or without both points, a second draw in one frame; Present of
// rectangles, of a dirty region, to another window or after its window is
// gone. Scenes bracket nothing here: BeginScene and EndScene just succeed.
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
