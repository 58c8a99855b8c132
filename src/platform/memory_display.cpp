/*
 * Implements the display layer entirely in memory. A display system with one adapter and four
 * fixed modes makes devices, and each device keeps a back buffer that stays one solid colour until
 * a sprite draw needs real pixels. Textures are zero-filled Surfaces handed out by the provider,
 * and sprites alpha-blend them onto the back buffer at a rounded pixel offset, clipped to both
 * surfaces. Present swaps the back buffer into the provider, which keeps the last presented frame
 * and packs it into an Image only when asked.
 */
#include "platform/memory_display.h"

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/counted.h"

namespace platform {

namespace {

constexpr std::uint32_t kMaxSize = 16384;
constexpr std::uint32_t kTexturePaddingWords = 16;  // 64 bytes past every row
constexpr std::uint32_t kDefaultWidth = 800;        // the window's client area
constexpr std::uint32_t kDefaultHeight = 600;
constexpr std::uint32_t kUntinted = 0xFFFFFFFF;
// Every Surface is aligned on and rounded up to this 2 MiB size.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

constexpr std::array<DisplayMode, 4> kModes{{
    {640, 480, 60, PixelFormat::X8R8G8B8},
    {800, 600, 60, PixelFormat::X8R8G8B8},
    {800, 600, 75, PixelFormat::X8R8G8B8},
    {1024, 768, 60, PixelFormat::X8R8G8B8},
}};

bool Is32Bit(PixelFormat format) {
    return format == PixelFormat::A8R8G8B8 || format == PixelFormat::X8R8G8B8;
}

bool ValidSize(std::uint32_t width, std::uint32_t height) {
    return width > 0 && height > 0 && width <= kMaxSize && height <= kMaxSize;
}

std::uint32_t Channel(std::uint32_t color, int shift) { return (color >> shift) & 0xFF; }

// x / 255 rounded to nearest, for x up to 255 x 255.
std::uint32_t DivideBy255(std::uint32_t x) { return (x + 127) / 255; }

// The sprite offset along one axis, rounded to whole pixels. Anything beyond
// kMaxSize lies off every surface and is clamped; NaN has no place at all.
bool PixelOffset(float center, float position, std::int64_t* offset) {
    // Subtracted in double so that even the extreme float values give a finite difference. The
    // clamp to plus or minus 32768 keeps the cast to 64 bits in range, with infinities clamped
    // too.
    const double value = static_cast<double>(position) - static_cast<double>(center);
    if (std::isnan(value)) return false;
    const double limit = 2.0 * kMaxSize;
    *offset = static_cast<std::int64_t>(std::clamp(std::nearbyint(value), -limit, limit));
    return true;
}

// A fully transparent texture leaves whatever it is drawn over as it was.
bool AllTransparent(const Surface& surface) {
    for (std::uint32_t row = 0; row < surface.height(); ++row) {
        const std::uint32_t* line = surface.Row(row);
        std::uint32_t alphas = 0;
        // The alphas of a whole row are ORed, so one nonzero alpha bit anywhere in the row ends
        // the scan.
        for (std::uint32_t column = 0; column < surface.width(); ++column) alphas |= line[column];
        if ((alphas >> 24) != 0) return false;
    }
    return true;
}

}  // namespace

// Only the three colour channels are blended; the under pixel's alpha byte is kept. Worked:
// 0x80FF0000 over 0xFF000000 has alpha 128, and red becomes (255 × 128 + 0 × 127 + 127) / 255 =
// 128, giving 0xFF800000.
std::uint32_t BlendOver(std::uint32_t pixel, std::uint32_t under) {
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 0) return under;
    if (alpha == 0xFF) return (under & 0xFF000000) | (pixel & 0x00FFFFFF);
    std::uint32_t result = under & 0xFF000000;
    for (int shift = 0; shift < 24; shift += 8)
        result |= DivideBy255(Channel(pixel, shift) * alpha + Channel(under, shift) * (255 - alpha))
                  << shift;
    return result;
}

// A canvas-sized block costs about 500 page faults in small pages and one in
// a large page, which makes it the biggest fixed cost of a short run.
Surface::Surface(std::uint32_t width, std::uint32_t height, std::uint32_t paddingWords)
    : width_(width), height_(height), pitchWords_(std::size_t{width} + paddingWords) {
    const std::size_t wanted = pitchWords_ * height_ * sizeof(std::uint32_t);
    // aligned_alloc wants a size that is a multiple of the alignment. Worked: 816 × 600 words is
    // 1,958,400 bytes, which rounds up to one 2,097,152-byte page.
    bytes_ = (wanted + kLargePage - 1) / kLargePage * kLargePage;
    void* memory = std::aligned_alloc(kLargePage, bytes_);
    if (memory == nullptr) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(memory, bytes_, MADV_HUGEPAGE);  // only advice: small pages work as well
#endif
    words_ = static_cast<std::uint32_t*>(memory);
}

Surface::~Surface() { std::free(words_); }

void Surface::Fill(std::uint32_t value) {
    // Only the first width_ words of each row are written; the padding keeps whatever it held.
    for (std::uint32_t row = 0; row < height_; ++row) std::fill(Row(row), Row(row) + width_, value);
}

namespace {

class MemoryTexture final : public Counted<Texture> {
public:
    explicit MemoryTexture(std::shared_ptr<Surface> storage) : storage_(std::move(storage)) {}

    Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                    std::uint32_t) override {
        // Only level 0 of the whole texture can be locked, and only once until UnlockRect. Writers
        // must step rows by the pitch, which includes padding: 816 words, or 3264 bytes, for an
        // 800-wide texture.
        if (level != 0 || !locked || rect || locked_) return kFail;
        locked->pitch = static_cast<std::int32_t>(storage_->pitchWords() * 4);
        locked->bits = storage_->Row(0);
        locked_ = true;
        return kOk;
    }

    Result UnlockRect(std::uint32_t level) override {
        if (level != 0 || !locked_) return kFail;
        locked_ = false;
        return kOk;
    }

    const Surface& storage() const { return *storage_; }
    bool locked() const { return locked_; }

private:
    std::shared_ptr<Surface> storage_;
    bool locked_ = false;
};

class MemoryDisplaySystem final : public Counted<DisplaySystem> {
public:
    explicit MemoryDisplaySystem(MemoryDisplayProvider* provider) : provider_(provider) {}

    std::uint32_t GetAdapterCount() override { return 1; }

    Result GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t,
                                AdapterIdentifier* identifier) override {
        if (adapter != 0 || !identifier) return kFail;
        *identifier = {};
        // The identifier was zeroed first, and copying at most size minus 1 bytes leaves the last
        // byte as the terminator.
        std::strncpy(identifier->driver, "memory", sizeof identifier->driver - 1);
        std::strncpy(identifier->description, "In-memory display",
                     sizeof identifier->description - 1);
        return kOk;
    }

    std::uint32_t GetAdapterModeCount(std::uint32_t adapter, PixelFormat format) override {
        return adapter == 0 && format == PixelFormat::X8R8G8B8
                   ? static_cast<std::uint32_t>(kModes.size())
                   : 0;
    }

    Result EnumAdapterModes(std::uint32_t adapter, PixelFormat format, std::uint32_t mode,
                            DisplayMode* displayMode) override {
        // The bounds check goes through GetAdapterModeCount, so any adapter but 0 or any format
        // but X8R8G8B8 has no valid mode index.
        if (mode >= GetAdapterModeCount(adapter, format) || !displayMode) return kFail;
        *displayMode = kModes[mode];
        return kOk;
    }

    Result CreateDevice(std::uint32_t adapter, DeviceType type, WindowHandle,
                        std::uint32_t, PresentParams* params, Device** device) override;

private:
    MemoryDisplayProvider* provider_;
};

}  // namespace

class MemoryDevice final : public Counted<Device> {
public:
    MemoryDevice(MemoryDisplayProvider* provider, std::uint32_t width, std::uint32_t height)
        : provider_(provider) {
        // A new device's back buffer is solid colour 0 and has no pixel memory yet.
        backBuffer_.width = width;
        backBuffer_.height = height;
        backBuffer_.solid = 0;
    }

    Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                         std::uint32_t, PixelFormat format, MemoryPool, Texture** texture,
                         void* sharedHandle) override {
        // Accepts one level, a 32-bit format and 1 to 16384 per side, with no shared handle; usage
        // and pool are ignored.
        if (!texture || sharedHandle || levels != 1 || !Is32Bit(format) ||
            !ValidSize(width, height))
            return kFail;
        *texture = new MemoryTexture(provider_->NewTextureStorage(width, height));
        return kOk;
    }

    Result Clear(std::uint32_t rectCount, const Rect* rects, std::uint32_t flags,
                 std::uint32_t color, float, std::uint32_t) override {
        // Only whole-buffer clears are accepted. A clear just records the colour, so the existing
        // pixels are overwritten on the next Pixels call. Without kClearTarget the call succeeds
        // and changes nothing.
        if (rectCount != 0 || rects) return kFail;
        if (flags & kClearTarget) backBuffer_.solid = color;
        return kOk;
    }

    Result BeginScene() override {
        // These calls only track nesting; drawing and Present never check it.
        if (inScene_) return kFail;
        inScene_ = true;
        return kOk;
    }

    Result EndScene() override {
        if (!inScene_) return kFail;
        inScene_ = false;
        return kOk;
    }

    Result Present(const Rect* source, const Rect* dest, WindowHandle destOverride,
                   const void* dirtyRegion) override {
        // Any rectangle, override window or dirty region fails. Otherwise the frame moves to the
        // provider, which hands the device its next back buffer.
        if (source || dest || destOverride || dirtyRegion) return kFail;
        provider_->Presented(backBuffer_);
        return kOk;
    }

    // The back buffer as pixels, from here on.
    Surface& Pixels() {
        MemoryDisplayProvider::Frame& frame = backBuffer_;
        // The first materialisation allocates an unpadded surface. A pending solid colour is
        // painted and then forgotten, so the buffer counts as pixels until the next Clear or
        // Present.
        if (!frame.pixels) frame.pixels = std::make_unique<Surface>(frame.width, frame.height, 0);
        if (frame.solid) {
            frame.pixels->Fill(*frame.solid);
            frame.solid.reset();
        }
        return *frame.pixels;
    }

    bool SolidBackBuffer() const { return backBuffer_.solid.has_value(); }

private:
    MemoryDisplayProvider* provider_;
    MemoryDisplayProvider::Frame backBuffer_;
    bool inScene_ = false;
};

namespace {

Result MemoryDisplaySystem::CreateDevice(std::uint32_t adapter, DeviceType type, WindowHandle,
                                         std::uint32_t, PresentParams* params,
                                         Device** device) {
    if (adapter != 0 || type != DeviceType::Hardware || !params || !device) return kFail;
    if (params->backBufferFormat != PixelFormat::Unknown && !Is32Bit(params->backBufferFormat))
        return kFail;
    // A zero width or height falls back to 800 x 600; the focus window and behaviour flags are
    // ignored.
    const std::uint32_t width = params->backBufferWidth ? params->backBufferWidth : kDefaultWidth;
    const std::uint32_t height =
        params->backBufferHeight ? params->backBufferHeight : kDefaultHeight;
    if (!ValidSize(width, height)) return kFail;
    *device = new MemoryDevice(provider_, width, height);
    return kOk;
}

class MemorySprite final : public Counted<Sprite> {
public:
    // The sprite holds its own device reference, so the device lives at least as long as the
    // sprite.
    explicit MemorySprite(MemoryDevice* device) : device_(device) { device_->AddRef(); }
    ~MemorySprite() override { device_->Release(); }

    Result Begin(std::uint32_t flags) override {
        // Only the exact flag kSpriteAlphaBlend is accepted, and Begin cannot nest.
        if (begun_ || flags != kSpriteAlphaBlend) return kFail;
        begun_ = true;
        return kOk;
    }

    Result Draw(Texture* texture, const Rect* source, const Vector3* center,
                const Vector3* position, std::uint32_t color) override {
        auto* memoryTexture = dynamic_cast<MemoryTexture*>(texture);
        // Fails for a texture that is not from this provider, a locked texture, a source rectangle
        // or any tint.
        if (!begun_ || !memoryTexture || memoryTexture->locked() || source || color != kUntinted)
            return kFail;

        // Texture pixel (0, 0) lands on (offsetX, offsetY).
        const Vector3 origin{0.0f, 0.0f, 0.0f};
        if (!center) center = &origin;
        if (!position) position = &origin;
        std::int64_t offsetX = 0;
        std::int64_t offsetY = 0;
        if (!PixelOffset(center->x, position->x, &offsetX) ||
            !PixelOffset(center->y, position->y, &offsetY))
            return kFail;

        const Surface& from = memoryTexture->storage();
        // Skipping here lets a still-solid back buffer avoid pixel memory when the draw would
        // change nothing.
        if (device_->SolidBackBuffer() && AllTransparent(from)) return kOk;
        Surface& to = device_->Pixels();
        // Clipping worked for a 100-wide texture on an 800-wide buffer: offsetX -30 gives columns
        // 30 to 99 landing at 0 to 69, and offsetX 750 gives columns 0 to 49.
        const std::int64_t firstRow = std::max<std::int64_t>(0, -offsetY);
        const std::int64_t endRow = std::min<std::int64_t>(from.height(), to.height() - offsetY);
        const std::int64_t firstColumn = std::max<std::int64_t>(0, -offsetX);
        const std::int64_t endColumn = std::min<std::int64_t>(from.width(), to.width() - offsetX);
        for (std::int64_t row = firstRow; row < endRow; ++row) {
            const std::uint32_t* fromLine = from.Row(static_cast<std::uint32_t>(row));
            // The row pointer is shifted by offsetX so that texture columns index it directly;
            // columns start at or after -offsetX, so a negative shift never reaches before the
            // row.
            std::uint32_t* toLine = to.Row(static_cast<std::uint32_t>(row + offsetY)) + offsetX;
            for (std::int64_t column = firstColumn; column < endColumn; ++column)
                toLine[column] = BlendOver(fromLine[column], toLine[column]);
        }
        return kOk;
    }

    Result End() override {
        if (!begun_) return kFail;
        begun_ = false;
        return kOk;
    }

private:
    MemoryDevice* device_;
    bool begun_ = false;
};

}  // namespace

MemoryDisplayProvider::MemoryDisplayProvider() = default;
MemoryDisplayProvider::~MemoryDisplayProvider() = default;

DisplaySystem* MemoryDisplayProvider::CreateDisplaySystem(std::uint32_t version) {
    // Any version other than kVersion gets null.
    if (version != kVersion) return nullptr;
    return new MemoryDisplaySystem(this);
}

Result MemoryDisplayProvider::CreateSprite(Device* device, Sprite** sprite) {
    auto* memoryDevice = dynamic_cast<MemoryDevice*>(device);
    // The device must be a MemoryDevice, since sprites draw into its back buffer.
    if (!memoryDevice || !sprite) return kFail;
    *sprite = new MemorySprite(memoryDevice);
    return kOk;
}

std::shared_ptr<Surface> MemoryDisplayProvider::NewTextureStorage(std::uint32_t width,
                                                                 std::uint32_t height) {
    // The latest texture's memory, once nothing but this provider holds it.
    if (!latestTexture_ || latestTexture_.use_count() != 1 || latestTexture_->width() != width ||
        latestTexture_->height() != height) {
        latestTexture_ = std::make_shared<Surface>(width, height, kTexturePaddingWords);
    }
    // Zeroes every row including its padding, so a new texture starts transparent black.
    std::memset(latestTexture_->Row(0), 0,
                latestTexture_->pitchWords() * height * sizeof(std::uint32_t));
    return latestTexture_;
}

PixelsView MemoryDisplayProvider::TexturePixels() const {
    // Before any texture exists the view is empty.
    return latestTexture_ ? latestTexture_->View() : PixelsView{};
}

// The frame changes hands: the device keeps the old one's memory, where it
// fits, for its next back buffer, whose contents are undefined until cleared.
void MemoryDisplayProvider::Presented(Frame& backBuffer) {
    std::swap(presented_, backBuffer);
    // The memory taken over from the old presented frame survives only if its size matches the new
    // one; the next back buffer keeps the same size and starts solid 0.
    if (backBuffer.pixels && (backBuffer.pixels->width() != presented_.width ||
                              backBuffer.pixels->height() != presented_.height))
        backBuffer.pixels.reset();
    backBuffer.width = presented_.width;
    backBuffer.height = presented_.height;
    backBuffer.solid = 0;
    // Dropping the cached image makes PresentedFrame rebuild it from the new frame.
    presentedImage_.reset();
    ++presentCount_;
}

const Image& MemoryDisplayProvider::PresentedFrame() const {
    // Built once per Present, with rows packed without padding. A solid frame gives width × height
    // copies of the colour, and a frame with neither colour nor pixels gives an image with sizes
    // but no pixels.
    if (!presentedImage_) {
        Image image{presented_.width, presented_.height, {}};
        if (presented_.solid) {
            image.pixels.assign(std::size_t{image.width} * image.height, *presented_.solid);
        } else if (presented_.pixels) {
            image.pixels.reserve(std::size_t{image.width} * image.height);
            for (std::uint32_t row = 0; row < image.height; ++row)
                image.pixels.insert(image.pixels.end(), presented_.pixels->Row(row),
                                    presented_.pixels->Row(row) + image.width);
        }
        presentedImage_ = std::move(image);
    }
    return *presentedImage_;
}

}  // namespace platform
