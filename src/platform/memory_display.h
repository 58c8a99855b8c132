// A display provider that keeps everything in memory: the picture of a run
// without any window, for headless rendering.
//
// What it implements, the effects that the canvas manager relies on:
//   - one adapter, "In-memory display", listing 640 x 480, 800 x 600 (60 and
//     75 Hz) and 1024 x 768 in X8R8G8B8 and nothing in other formats;
//   - devices with a 32-bit back buffer of the requested size, or 800 x 600
//     when the size is left 0 (the window's client area);
//   - single-level 32-bit textures in system memory, starting all 0, whose
//     rows are padded (pitch = 4 x width + 64 bytes) and whose contents
//     persist from one lock to the next;
//   - Clear of the whole back buffer;
//   - sprites that draw a whole texture unscaled and untinted, its point
//     `center` on `position` of the back buffer, alpha-blended: each colour
//     channel becomes src x a + dst x (1 - a) with a the texture pixel's alpha
//     (exact for a = 0 and a = 255); the back buffer's alpha byte keeps what
//     Clear put there, so every presented pixel is as opaque as the clear
//     colour;
//   - Present makes the back buffer the presented frame, which stays readable
//     after the device is gone.
//
// What it refuses (with kFail): a version other than kVersion, an adapter
// other than 0, textures with more than one level, sizes of 0 or above
// 16384, formats other than the two 32-bit ones, locks of a part of a
// texture, a second lock of a locked texture, an unlock of an unlocked one,
// Clear of rectangles, sprites without alpha blending, tinted draws, draws of
// a part of a texture, of a locked texture or of one from another provider,
// a second sprite Begin, Draw or End outside Begin/End, BeginScene inside a
// scene, EndScene outside one, and Present of rectangles or to another window.
//
// Nothing is computed that nobody looks at: a cleared back buffer is one
// colour until a draw puts something visible on it, and the presented frame
// is laid out as pixels only when it is read. The canvas memory of a
// released texture is kept and given to the next texture of its size.
//
// Objects are reference counted; a sprite holds a reference to its device.
// The provider must outlive every object it made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// 32-bit pixels read in place, rows `pitchWords` pixels apart.
struct PixelsView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t pitchWords = 0;
    const std::uint32_t* pixels = nullptr;

    const std::uint32_t* Row(std::uint32_t row) const { return pixels + row * pitchWords; }
    std::uint32_t Pixel(std::uint32_t column, std::uint32_t row) const { return Row(row)[column]; }
    bool empty() const { return pixels == nullptr; }
};

// `pixel` alpha-blended over `under`: the colour channels mix by the pixel's
// alpha, the alpha byte stays that of `under`.
std::uint32_t BlendOver(std::uint32_t pixel, std::uint32_t under);

// A block of 32-bit pixels addressed through a row pitch, in memory that the
// system hands out in large pages where it can.
class Surface {
public:
    Surface(std::uint32_t width, std::uint32_t height, std::uint32_t paddingWords);
    ~Surface();
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    std::uint32_t* Row(std::uint32_t row) { return words_ + row * pitchWords_; }
    const std::uint32_t* Row(std::uint32_t row) const { return words_ + row * pitchWords_; }
    void Fill(std::uint32_t value);
    PixelsView View() const { return {width_, height_, pitchWords_, words_}; }

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::size_t pitchWords() const { return pitchWords_; }

private:
    std::uint32_t width_;
    std::uint32_t height_;
    std::size_t pitchWords_;
    std::size_t bytes_;
    std::uint32_t* words_;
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
    const Image& PresentedFrame() const;
    std::uint64_t PresentCount() const { return presentCount_; }

    // The stored pixels (alpha included) of the texture created last, also
    // after it has been released; empty if no texture was ever created.
    // Valid until the next texture is created.
    PixelsView TexturePixels() const;

    // A frame: one colour all over, or the pixels of a surface.
    struct Frame {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::optional<std::uint32_t> solid;
        std::unique_ptr<Surface> pixels;
    };

private:
    friend class MemoryDevice;
    void Presented(Frame& backBuffer);
    std::shared_ptr<Surface> NewTextureStorage(std::uint32_t width, std::uint32_t height);

    Frame presented_;
    mutable std::optional<Image> presentedImage_;  // presented_ laid out, once read
    std::uint64_t presentCount_ = 0;
    std::shared_ptr<Surface> latestTexture_;
};

}  // namespace platform
