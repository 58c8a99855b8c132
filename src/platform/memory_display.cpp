#include "platform/memory_display.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace platform {

struct MemoryDisplayProvider::Surface {
    Surface(std::uint32_t width, std::uint32_t height, std::uint32_t paddingWords)
        : width(width),
          height(height),
          pitchWords(std::size_t{width} + paddingWords),
          words(pitchWords * height, 0) {}

    std::uint32_t* Row(std::uint32_t row) { return words.data() + row * pitchWords; }
    const std::uint32_t* Row(std::uint32_t row) const { return words.data() + row * pitchWords; }

    Image Packed() const {
        Image image{width, height, {}};
        image.pixels.reserve(std::size_t{width} * height);
        for (std::uint32_t row = 0; row < height; ++row)
            image.pixels.insert(image.pixels.end(), Row(row), Row(row) + width);
        return image;
    }

    std::uint32_t width;
    std::uint32_t height;
    std::size_t pitchWords;
    std::vector<std::uint32_t> words;
};

namespace {

using Surface = MemoryDisplayProvider::Surface;

constexpr std::uint32_t kMaxSize = 16384;
constexpr std::uint32_t kTexturePaddingWords = 16;  // 64 bytes past every row
constexpr std::uint32_t kDefaultWidth = 800;        // the window's client area
constexpr std::uint32_t kDefaultHeight = 600;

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

// The part of `rect` (or of the whole surface when it is null) that is a
// non-empty area inside the surface; false if there is none.
bool ClipRect(const Rect* rect, std::uint32_t width, std::uint32_t height, Rect* clipped) {
    if (!rect) {
        *clipped = {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
        return true;
    }
    clipped->left = std::max(rect->left, 0);
    clipped->top = std::max(rect->top, 0);
    clipped->right = std::min(rect->right, static_cast<std::int32_t>(width));
    clipped->bottom = std::min(rect->bottom, static_cast<std::int32_t>(height));
    return clipped->left < clipped->right && clipped->top < clipped->bottom;
}

std::uint32_t Channel(std::uint32_t color, int shift) { return (color >> shift) & 0xFF; }

// x / 255 rounded to nearest, for x up to 255 x 255.
std::uint32_t DivideBy255(std::uint32_t x) { return (x + 127) / 255; }

// The sprite offset along one axis, rounded to whole pixels. Anything beyond
// kMaxSize lies off every surface and is clamped; NaN has no place at all.
bool PixelOffset(float center, float position, std::int64_t* offset) {
    const double value = static_cast<double>(position) - static_cast<double>(center);
    if (std::isnan(value)) return false;
    const double limit = 2.0 * kMaxSize;
    *offset = static_cast<std::int64_t>(std::clamp(std::nearbyint(value), -limit, limit));
    return true;
}

template <typename Interface>
class Counted : public Interface {
public:
    void AddRef() { ++references_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::uint32_t references_ = 1;
};

class MemoryTexture final : public Counted<Texture> {
public:
    explicit MemoryTexture(std::shared_ptr<Surface> storage) : storage_(std::move(storage)) {}

    Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                    std::uint32_t) override {
        if (level != 0 || !locked || locked_) return kFail;
        Rect area;
        if (!ClipRect(rect, storage_->width, storage_->height, &area)) return kFail;
        if (rect && (area.left != rect->left || area.top != rect->top ||
                     area.right != rect->right || area.bottom != rect->bottom))
            return kFail;
        locked->pitch = static_cast<std::int32_t>(storage_->pitchWords * 4);
        locked->bits = storage_->Row(static_cast<std::uint32_t>(area.top)) + area.left;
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
        : provider_(provider), backBuffer_(width, height, 0) {}

    Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                         std::uint32_t, PixelFormat format, MemoryPool, Texture** texture,
                         void* sharedHandle) override {
        if (!texture || sharedHandle || levels != 1 || !Is32Bit(format) ||
            !ValidSize(width, height))
            return kFail;
        auto storage = std::make_shared<Surface>(width, height, kTexturePaddingWords);
        provider_->TextureCreated(storage);
        *texture = new MemoryTexture(std::move(storage));
        return kOk;
    }

    Result Clear(std::uint32_t rectCount, const Rect* rects, std::uint32_t flags,
                 std::uint32_t color, float, std::uint32_t) override {
        if (rectCount > 0 && !rects) return kFail;
        if (!(flags & kClearTarget)) return kOk;
        if (rectCount == 0) {
            Fill(nullptr, color);
        } else {
            for (std::uint32_t index = 0; index < rectCount; ++index) Fill(&rects[index], color);
        }
        return kOk;
    }

    Result BeginScene() override {
        if (inScene_) return kFail;
        inScene_ = true;
        return kOk;
    }

    Result EndScene() override {
        if (!inScene_) return kFail;
        inScene_ = false;
        return kOk;
    }

    Result Present(const Rect*, const Rect*, WindowHandle, const void*) override {
        provider_->Presented(backBuffer_);
        return kOk;
    }

    Surface& backBuffer() { return backBuffer_; }

private:
    void Fill(const Rect* rect, std::uint32_t color) {
        Rect area;
        if (!ClipRect(rect, backBuffer_.width, backBuffer_.height, &area)) return;
        for (std::int32_t row = area.top; row < area.bottom; ++row) {
            std::uint32_t* line = backBuffer_.Row(static_cast<std::uint32_t>(row));
            std::fill(line + area.left, line + area.right, color);
        }
    }

    MemoryDisplayProvider* provider_;
    Surface backBuffer_;
    bool inScene_ = false;
};

namespace {

Result MemoryDisplaySystem::CreateDevice(std::uint32_t adapter, DeviceType type, WindowHandle,
                                         std::uint32_t, PresentParams* params,
                                         Device** device) {
    if (adapter != 0 || type != DeviceType::Hardware || !params || !device) return kFail;
    if (params->backBufferFormat != PixelFormat::Unknown && !Is32Bit(params->backBufferFormat))
        return kFail;
    const std::uint32_t width = params->backBufferWidth ? params->backBufferWidth : kDefaultWidth;
    const std::uint32_t height =
        params->backBufferHeight ? params->backBufferHeight : kDefaultHeight;
    if (!ValidSize(width, height)) return kFail;
    *device = new MemoryDevice(provider_, width, height);
    return kOk;
}

class MemorySprite final : public Counted<Sprite> {
public:
    explicit MemorySprite(MemoryDevice* device) : device_(device) { device_->AddRef(); }
    ~MemorySprite() override { device_->Release(); }

    Result Begin(std::uint32_t flags) override {
        if (begun_) return kFail;
        begun_ = true;
        blend_ = (flags & kSpriteAlphaBlend) != 0;
        return kOk;
    }

    Result Draw(Texture* texture, const Rect* source, const Vector3* center,
                const Vector3* position, std::uint32_t color) override {
        auto* memoryTexture = dynamic_cast<MemoryTexture*>(texture);
        if (!begun_ || !memoryTexture || memoryTexture->locked()) return kFail;
        const Surface& from = memoryTexture->storage();
        Rect area;
        if (!ClipRect(source, from.width, from.height, &area)) return kOk;

        // Texture pixel (left, top) of the source lands on (offsetX, offsetY).
        const Vector3 origin{0.0f, 0.0f, 0.0f};
        if (!center) center = &origin;
        if (!position) position = &origin;
        std::int64_t offsetX = 0;
        std::int64_t offsetY = 0;
        if (!PixelOffset(center->x, position->x, &offsetX) ||
            !PixelOffset(center->y, position->y, &offsetY))
            return kFail;
        if (source) {
            offsetX += area.left - source->left;
            offsetY += area.top - source->top;
        }

        Surface& to = device_->backBuffer();
        for (std::int32_t row = area.top; row < area.bottom; ++row) {
            const std::int64_t toRow = offsetY + (row - area.top);
            if (toRow < 0 || toRow >= to.height) continue;
            const std::uint32_t* fromLine = from.Row(static_cast<std::uint32_t>(row));
            std::uint32_t* toLine = to.Row(static_cast<std::uint32_t>(toRow));
            for (std::int32_t column = area.left; column < area.right; ++column) {
                const std::int64_t toColumn = offsetX + (column - area.left);
                if (toColumn < 0 || toColumn >= to.width) continue;
                std::uint32_t& target = toLine[toColumn];
                target = Compose(fromLine[column], target, color);
            }
        }
        return kOk;
    }

    Result End() override {
        if (!begun_) return kFail;
        begun_ = false;
        return kOk;
    }

private:
    // The texture pixel, tinted by the draw colour, over the back-buffer
    // pixel; the back buffer's alpha byte is left as it is.
    std::uint32_t Compose(std::uint32_t pixel, std::uint32_t under, std::uint32_t tint) const {
        // The common cases, untinted and fully transparent or fully opaque,
        // give the same result as the blend below, without its arithmetic.
        if (tint == 0xFFFFFFFF && blend_) {
            if ((pixel >> 24) == 0) return under;
            if ((pixel >> 24) == 0xFF) return (under & 0xFF000000) | (pixel & 0x00FFFFFF);
        }
        const std::uint32_t alpha = DivideBy255(Channel(pixel, 24) * Channel(tint, 24));
        std::uint32_t result = under & 0xFF000000;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t source = DivideBy255(Channel(pixel, shift) * Channel(tint, shift));
            const std::uint32_t value =
                blend_ ? DivideBy255(source * alpha + Channel(under, shift) * (255 - alpha))
                       : source;
            result |= value << shift;
        }
        return result;
    }

    MemoryDevice* device_;
    bool begun_ = false;
    bool blend_ = false;
};

}  // namespace

MemoryDisplayProvider::MemoryDisplayProvider() = default;
MemoryDisplayProvider::~MemoryDisplayProvider() = default;

DisplaySystem* MemoryDisplayProvider::CreateDisplaySystem(std::uint32_t version) {
    if (version != kVersion) return nullptr;
    return new MemoryDisplaySystem(this);
}

Result MemoryDisplayProvider::CreateSprite(Device* device, Sprite** sprite) {
    auto* memoryDevice = dynamic_cast<MemoryDevice*>(device);
    if (!memoryDevice || !sprite) return kFail;
    *sprite = new MemorySprite(memoryDevice);
    return kOk;
}

Image MemoryDisplayProvider::TexturePixels() const {
    return latestTexture_ ? latestTexture_->Packed() : Image{};
}

void MemoryDisplayProvider::Presented(const Surface& backBuffer) {
    presented_ = backBuffer.Packed();
    ++presentCount_;
}

}  // namespace platform
