// A display provider that keeps everything in memory: the picture of a run
// without any window, for headless rendering.
//
// What it implements:
//   - one adapter, "In-memory display", listing 640 x 480, 800 x 600 (60 and
//     75 Hz) and 1024 x 768 in X8R8G8B8 and nothing in other formats;
//   - devices with a 32-bit back buffer of the requested size, or 800 x 600
//     when the size is left 0 (the window's client area);
//   - single-level 32-bit textures in system memory, starting all 0, whose
//     rows are padded (pitch = 4 x width + 64 bytes) and whose contents
//     persist from one lock to the next;
//   - sprites that draw a texture unscaled, its point `center` on `position`
//     of the back buffer, blending each colour channel as
//     src x a + dst x (1 - a) with a the texture pixel's alpha (exact for
//     a = 0 and a = 255); the back buffer's alpha byte keeps what Clear put
//     there, so every presented pixel is as opaque as the clear colour
//     (without kSpriteAlphaBlend the colour channels are copied instead);
//   - Present copies the whole back buffer (its rectangles and window are
//     ignored) into the provider, where it stays readable after the device
//     is gone.
//
// What it refuses (with kFail): a version other than kVersion, an adapter
// other than 0, textures with more than one level, sizes of 0 or above
// 16384, formats other than the two 32-bit ones, a second lock of a locked
// texture, an unlock of an unlocked one, drawing a locked texture or one
// from another provider, a second sprite Begin, Draw or End outside
// Begin/End, BeginScene inside a scene and EndScene outside one.
//
// Objects are reference counted; a sprite holds a reference to its device.
// The provider must outlive every object it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/display.h"

namespace platform {

// A picture, row-major, 4 x width bytes per row, A8R8G8B8 values.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t Pixel(std::uint32_t column, std::uint32_t row) const {
        return pixels[static_cast<std::size_t>(row) * width + column];
    }
};

class MemoryDisplayProvider : public DisplayProvider {
public:
    MemoryDisplayProvider();
    ~MemoryDisplayProvider();
    MemoryDisplayProvider(const MemoryDisplayProvider&) = delete;
    MemoryDisplayProvider& operator=(const MemoryDisplayProvider&) = delete;

    DisplaySystem* CreateDisplaySystem(std::uint32_t version) override;
    Result CreateSprite(Device* device, Sprite** sprite) override;

    // The back buffer as of the latest Present; empty before the first one.
    const Image& PresentedFrame() const { return presented_; }
    std::uint64_t PresentCount() const { return presentCount_; }

    // The stored pixels (alpha included) of the texture created last, also
    // after it has been released; empty if no texture was ever created.
    Image TexturePixels() const;

    // A block of 32-bit pixels addressed through a row pitch.
    struct Surface;

private:
    friend class MemoryDevice;
    void Presented(const Surface& backBuffer);
    void TextureCreated(std::shared_ptr<const Surface> storage) { latestTexture_ = std::move(storage); }

    Image presented_;
    std::uint64_t presentCount_ = 0;
    std::shared_ptr<const Surface> latestTexture_;
};

}  // namespace platform
