/*
 * Runs the display layer on SDL2: each SDL video display is an adapter, and a device is a software
 * renderer on one window. A texture keeps a system-memory copy that is uploaded to an SDL texture
 * on unlock; a sprite draw only records a copy. Clear and Draw fill in a Frame value, which
 * Present renders only when it differs from the frame on screen or the window's screen serial has
 * moved. Present also paces frames to the refresh period. Textures register with their device, so
 * Draw accepts only that device's textures, and a released texture drops out of the pending frame.
 */
#include "platform/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <optional>
#include <thread>
#include <vector>

#include "platform/counted.h"
#include "platform/sdl_window.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The mode that the picture needs; a window of it fits on any desktop at least this large.
constexpr std::uint32_t kWindowedModeWidth = 800;
constexpr std::uint32_t kWindowedModeHeight = 600;
// The largest texture side CreateTexture accepts, in each direction.
constexpr std::uint32_t kMaxSide = 8192;
constexpr int kFallbackRefreshHz = 60;
// Bound on a draw's top-left offset, so that converting it to int cannot overflow.
constexpr double kMaxOffset = 1e6;
// The only colour Draw accepts: every channel at full, meaning no tint.
constexpr std::uint32_t kUntinted = 0xFFFFFFFF;

class SdlDisplaySystem;
class SdlDevice;

// What a frame shows: the back buffer cleared to one colour, then at most one
// texture copied onto it. Equal frames show the same picture.
struct Frame {
    std::uint32_t clearColor = 0;
    std::uint64_t content = 0;  // which upload of which texture is copied; 0: none
    int x = 0, y = 0;           // where the copy's top-left lands
    // Compares all four fields. Present uses this to skip rendering; for example, two frames
    // cleared to the same colour with no draw compare equal.
    bool operator==(const Frame&) const = default;
};

class SdlDisplaySystem final : public Counted<DisplaySystem> {
public:
    explicit SdlDisplaySystem(SdlWindowSystem& windows);

    // One adapter per SDL display, counting displays that list no mode.
    std::uint32_t GetAdapterCount() override { return static_cast<std::uint32_t>(modes_.size()); }
    Result GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                AdapterIdentifier* identifier) override;
    std::uint32_t GetAdapterModeCount(std::uint32_t adapter, PixelFormat format) override;
    Result EnumAdapterModes(std::uint32_t adapter, PixelFormat format, std::uint32_t mode,
                            DisplayMode* displayMode) override;
    Result CreateDevice(std::uint32_t adapter, DeviceType type, WindowHandle focusWindow,
                        std::uint32_t behaviorFlags, PresentParams* params,
                        Device** device) override;

    SdlWindowSystem& windows() { return windows_; }

private:
    SdlWindowSystem& windows_;
    std::vector<std::optional<DisplayMode>> modes_;  // per display: the windowed mode, if it fits
};

class SdlTexture final : public Counted<Texture> {
public:
    SdlTexture(SdlDevice* device, SDL_Texture* sdl, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint32_t> pixels);
    ~SdlTexture() override;

    Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                    std::uint32_t flags) override;
    Result UnlockRect(std::uint32_t level) override;

    SDL_Texture* sdl() const { return sdl_; }
    std::uint64_t content() const { return content_; }
    bool locked() const { return locked_; }
    int width() const { return static_cast<int>(width_); }
    int height() const { return static_cast<int>(height_); }

private:
    bool Upload();

    SdlDevice* device_;
    SDL_Texture* sdl_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint32_t> pixels_;  // the system-memory copy that persists across locks
    // The id of the latest upload, drawn from the device's counter, so each upload of any texture
    // gets a different value.
    std::uint64_t content_ = 0;
    bool locked_ = false;
};

class SdlDevice final : public Counted<Device> {
public:
    SdlDevice(SdlDisplaySystem* owner, WindowHandle window, SDL_Renderer* renderer, int width,
              int height, Clock::duration period);
    ~SdlDevice() override;

    Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                         std::uint32_t usage, PixelFormat format, MemoryPool pool,
                         Texture** texture, void* sharedHandle) override;
    Result Clear(std::uint32_t rectCount, const Rect* rects, std::uint32_t flags,
                 std::uint32_t color, float z, std::uint32_t stencil) override;
    Result BeginScene() override { return kOk; }
    Result EndScene() override { return kOk; }
    Result Present(const Rect* source, const Rect* dest, WindowHandle destOverride,
                   const void* dirtyRegion) override;

    SdlTexture* Find(Texture* texture) const;
    // Pre-increment, so the first id is 1 and 0 stays free to mean "no copy" in a Frame.
    std::uint64_t NewContent() { return ++lastContent_; }
    // Puts the texture's copy into the frame being built; false if it has one.
    bool Copy(SdlTexture* texture, int x, int y);
    // LockRect uses this to refuse locking a texture that the pending frame copies.
    bool Copies(const SdlTexture* texture) const { return copied_ == texture; }
    void Forget(const SdlTexture* texture);

private:
    void Show();
    // The cleared frame has clearColor 0, so a frame with no Clear shows black.
    void StartFrame() {
        frame_ = {};
        copied_ = nullptr;
    }

    SdlDisplaySystem* owner_;
    WindowHandle window_;
    SDL_Renderer* renderer_;
    int width_;
    int height_;
    Clock::duration period_;
    // Starts at the clock's epoch, so the first Present never waits.
    Clock::time_point nextFrame_{};
    std::uint64_t lastContent_ = 0;
    // Not owning: each texture removes itself through Forget when it is destroyed.
    std::vector<SdlTexture*> textures_;
    Frame frame_;                    // the frame being built
    SdlTexture* copied_ = nullptr;   // the texture it copies
    std::optional<Frame> shown_;     // the frame on screen
    std::uint64_t shownSerial_ = 0;  // the window's screen serial when it was shown
};

class SdlSprite final : public Counted<Sprite> {
public:
    // The reference keeps the device alive for as long as the sprite exists.
    explicit SdlSprite(SdlDevice* device) : device_(device) { device_->AddRef(); }
    ~SdlSprite() override { device_->Release(); }

    Result Begin(std::uint32_t flags) override {
        // Flags must be exactly kSpriteAlphaBlend; any other combination fails.
        if (begun_ || flags != kSpriteAlphaBlend) return kFail;
        begun_ = true;
        return kOk;
    }

    Result Draw(Texture* texture, const Rect* source, const Vector3* center,
                const Vector3* position, std::uint32_t color) override {
        // Find matches only textures created by this device, so a texture from another device or
        // provider fails here.
        SdlTexture* drawn = device_->Find(texture);
        if (!begun_ || drawn == nullptr || drawn->locked() || source != nullptr ||
            center == nullptr || position == nullptr || color != kUntinted) {
            return kFail;
        }
        // The texture's point `center` lands on `position`: its top-left goes to the difference.
        const double x = double{position->x} - double{center->x};
        const double y = double{position->y} - double{center->y};
        // Non-finite or huge offsets are refused before the conversion to int below.
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxOffset ||
            std::fabs(y) > kMaxOffset) {
            return kFail;
        }
        // floor(v + 0.5) rounds halves upward: 2.5 becomes 3 and -2.5 becomes -2. For example,
        // position (100, 50) with center (16, 16) puts the top-left at (84, 34).
        const bool copied = device_->Copy(drawn, static_cast<int>(std::floor(x + 0.5)),
                                          static_cast<int>(std::floor(y + 0.5)));
        // Copy fails once the frame already has a copy, so only one draw per frame succeeds.
        return copied ? kOk : kFail;
    }

    Result End() override {
        if (!begun_) return kFail;
        begun_ = false;
        return kOk;
    }

private:
    SdlDevice* device_;
    bool begun_ = false;
};

// Each display gets an entry, even one with no mode, so adapter numbers equal SDL display indices.
SdlDisplaySystem::SdlDisplaySystem(SdlWindowSystem& windows) : windows_(windows) {
    const int displays = SDL_GetNumVideoDisplays();
    for (int display = 0; display < displays; ++display) {
        SDL_DisplayMode desktop;
        // The entry starts empty and gets the 800 x 600 mode only when the desktop query succeeds
        // and the desktop is at least that large.
        std::optional<DisplayMode>& mode = modes_.emplace_back();
        if (SDL_GetDesktopDisplayMode(display, &desktop) == 0 &&
            desktop.w >= static_cast<int>(kWindowedModeWidth) &&
            desktop.h >= static_cast<int>(kWindowedModeHeight)) {
            // SDL reports 0 when the rate is unknown; the max keeps a negative value from wrapping
            // to a huge unsigned rate.
            mode = DisplayMode{kWindowedModeWidth, kWindowedModeHeight,
                               static_cast<std::uint32_t>(std::max(desktop.refresh_rate, 0)),
                               PixelFormat::X8R8G8B8};
        }
    }
}

// Nothing in the program reads the identifier; a display has an empty one.
Result SdlDisplaySystem::GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t,
                                              AdapterIdentifier* identifier) {
    if (adapter >= modes_.size() || identifier == nullptr) return kFail;
    *identifier = {};
    return kOk;
}

std::uint32_t SdlDisplaySystem::GetAdapterModeCount(std::uint32_t adapter, PixelFormat format) {
    const bool listed = adapter < modes_.size() && format == PixelFormat::X8R8G8B8 &&
                        modes_[adapter].has_value();
    // Either one mode or none: the windowed mode, and only in X8R8G8B8.
    return listed ? 1 : 0;
}

Result SdlDisplaySystem::EnumAdapterModes(std::uint32_t adapter, PixelFormat format,
                                          std::uint32_t mode, DisplayMode* displayMode) {
    // The mode count is 0 unless the adapter is in range, the format matches and a mode is stored,
    // so the dereference below runs only for mode 0 of a listed adapter.
    if (mode >= GetAdapterModeCount(adapter, format) || displayMode == nullptr) return kFail;
    *displayMode = *modes_[adapter];
    return kOk;
}

Result SdlDisplaySystem::CreateDevice(std::uint32_t adapter, DeviceType type,
                                      WindowHandle focusWindow, std::uint32_t,
                                      PresentParams* params, Device** device) {
    // The output is nulled first, so the caller sees null on every later failure.
    if (device == nullptr) return kFail;
    *device = nullptr;
    // Only a windowed device on the focus window is accepted, with a size of 0 in both directions
    // (take the client size) and an A8R8G8B8 back buffer.
    if (adapter >= modes_.size() || type != DeviceType::Hardware || params == nullptr ||
        !params->windowed || params->deviceWindow != nullptr || params->backBufferWidth != 0 ||
        params->backBufferHeight != 0 || params->backBufferFormat != PixelFormat::A8R8G8B8) {
        return kFail;
    }
    SDL_Window* sdl = windows_.SdlWindowOf(focusWindow);
    if (sdl == nullptr) return kFail;
    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    // The back buffer takes the client size at creation; Show later stretches it if the window is
    // resized.
    if (width <= 0 || height <= 0) return kFail;

    SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) return kFail;

    SDL_DisplayMode desktop;
    int refreshHz = kFallbackRefreshHz;
    // A failed display-index lookup is negative, so display 0 is asked instead. A rate of 0 or
    // less keeps the 60 Hz fallback.
    if (SDL_GetDesktopDisplayMode(std::max(SDL_GetWindowDisplayIndex(sdl), 0), &desktop) == 0 &&
        desktop.refresh_rate > 0) {
        refreshHz = desktop.refresh_rate;
    }

    // The device holds a reference to this system until its destructor. AttachRenderer keeps the
    // SDL window alive while the renderer uses it. The period is whole nanoseconds per refresh: 60
    // Hz gives 16,666,666 ns.
    AddRef();
    windows_.AttachRenderer(focusWindow);
    *device = new SdlDevice(this, focusWindow, renderer, width, height,
                            std::chrono::nanoseconds(1'000'000'000 / refreshHz));
    return kOk;
}

SdlTexture::SdlTexture(SdlDevice* device, SDL_Texture* sdl, std::uint32_t width,
                       std::uint32_t height, std::vector<std::uint32_t> pixels)
    : device_(device), sdl_(sdl), width_(width), height_(height), pixels_(std::move(pixels)) {
    // The device reference outlives the SDL texture, which belongs to the device's renderer. The
    // first Upload gives the all-zero pixels a content id.
    device_->AddRef();
    Upload();
}

SdlTexture::~SdlTexture() {
    // The device stops referring to this texture before the texture goes. The SDL texture is
    // destroyed while its renderer still exists, and only then is the device released.
    device_->Forget(this);
    SDL_DestroyTexture(sdl_);
    device_->Release();
}

// A texture that the frame being built copies keeps the content it had then.
Result SdlTexture::LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                            std::uint32_t) {
    if (level != 0 || locked == nullptr || rect != nullptr || locked_ || device_->Copies(this)) {
        return kFail;
    }
    // Rows are packed, so a width of 100 gives a pitch of 400 bytes. bits points into pixels_,
    // which is never resized, so it stays valid until the unlock.
    locked->pitch = static_cast<std::int32_t>(width_ * 4);
    locked->bits = pixels_.data();
    locked_ = true;
    return kOk;
}

Result SdlTexture::UnlockRect(std::uint32_t level) {
    if (level != 0 || !locked_) return kFail;
    locked_ = false;
    // The whole buffer is uploaded again, and the texture gets a new content id even when SDL's
    // update fails.
    return Upload() ? kOk : kFail;
}

bool SdlTexture::Upload() {
    // A new id makes any later frame that copies this texture differ from the one shown, so
    // Present redraws it.
    content_ = device_->NewContent();
    return SDL_UpdateTexture(sdl_, nullptr, pixels_.data(), static_cast<int>(width_ * 4)) == 0;
}

SdlDevice::SdlDevice(SdlDisplaySystem* owner, WindowHandle window, SDL_Renderer* renderer,
                     int width, int height, Clock::duration period)
    : owner_(owner), window_(window), renderer_(renderer), width_(width), height_(height),
      period_(period) {}

SdlDevice::~SdlDevice() {
    // The renderer goes before its window, which the window system frees afterwards.
    SDL_DestroyRenderer(renderer_);
    // The window system frees the SDL window now if that window was already destroyed and this was
    // its last renderer.
    owner_->windows().DetachRenderer(window_);
    owner_->Release();
}

Result SdlDevice::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                std::uint32_t usage, PixelFormat format, MemoryPool pool,
                                Texture** texture, void* sharedHandle) {
    if (texture == nullptr) return kFail;
    *texture = nullptr;
    // Only single-level A8R8G8B8 textures in the managed pool are accepted, with no usage flags
    // and no shared handle, and with sides from 1 to kMaxSide.
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || levels != 1 ||
        usage != 0 || format != PixelFormat::A8R8G8B8 || pool != MemoryPool::Managed ||
        sharedHandle != nullptr) {
        return kFail;
    }
    std::vector<std::uint32_t> pixels;
    try {
        // Zero-filled, so a new texture reads as all 0. An allocation failure becomes kFail rather
        // than an exception.
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
    } catch (const std::bad_alloc&) {
        return kFail;
    }
    // SDL_PIXELFORMAT_ARGB8888 is a packed 32-bit format, matching the 0xAARRGGBB words that
    // pixels_ holds.
    SDL_Texture* sdl = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888,
                                         SDL_TEXTUREACCESS_STATIC, static_cast<int>(width),
                                         static_cast<int>(height));
    if (sdl == nullptr) return kFail;
    // Blending makes SDL_RenderCopy mix by each pixel's alpha, which is what the sprite's
    // alpha-blend mode requires.
    SDL_SetTextureBlendMode(sdl, SDL_BLENDMODE_BLEND);
    auto* made = new SdlTexture(this, sdl, width, height, std::move(pixels));
    // Registration is what lets Find recognise the texture in Draw.
    textures_.push_back(made);
    *texture = made;
    return kOk;
}

// Nothing drawn before shows through a clear of the whole buffer.
Result SdlDevice::Clear(std::uint32_t rectCount, const Rect* rects, std::uint32_t flags,
                        std::uint32_t color, float, std::uint32_t) {
    // Only a clear of the whole target is accepted, with no rectangles.
    if (rectCount != 0 || rects != nullptr || flags != kClearTarget) return kFail;
    // Starting the frame over also drops any draw recorded before the Clear.
    StartFrame();
    frame_.clearColor = color;
    return kOk;
}

Result SdlDevice::Present(const Rect* source, const Rect* dest, WindowHandle destOverride,
                          const void* dirtyRegion) {
    SdlWindowSystem& windows = owner_->windows();
    if (source != nullptr || dest != nullptr || destOverride != nullptr ||
        dirtyRegion != nullptr || windows.SdlWindowOf(window_) == nullptr) {
        return kFail;
    }
    Clock::time_point now = Clock::now();
    if (now < nextFrame_) {
        // Rounded up to whole milliseconds so the wait does not end early; 3.2 ms left becomes 4.
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame_ - now);
        // WaitForInput returns true at once when a message or a paint request is already waiting.
        bool input = windows.WaitForInput(static_cast<std::uint32_t>(wait.count()));
        now = Clock::now();
        if (input && now < nextFrame_) {
            StartFrame();  // the caller has a message to take; it draws again after it
            return kOk;
        }
        if (now < nextFrame_) {
            std::this_thread::sleep_until(nextFrame_);  // SDL gave up waiting early
            now = Clock::now();
        }
    }
    // One period on, or one period from now when the caller fell behind.
    nextFrame_ = now - nextFrame_ < period_ ? nextFrame_ + period_ : now + period_;

    // The window system bumps this serial on each expose or resize, which forces a redraw even of
    // an unchanged frame.
    const std::uint64_t screenSerial = windows.ScreenSerial(window_);
    // shown_ is empty before the first Present, and an empty optional never equals a frame, so the
    // first frame always shows.
    if (shown_ != frame_ || shownSerial_ != screenSerial) {
        Show();
        shown_ = frame_;
        shownSerial_ = screenSerial;
    }
    // After each Present the next frame starts black with no copy, unless Clear and Draw are
    // called again.
    StartFrame();
    return kOk;
}

// A linear search by pointer identity, so a pointer from any other source yields null.
SdlTexture* SdlDevice::Find(Texture* texture) const {
    auto found = std::find(textures_.begin(), textures_.end(), texture);
    return found != textures_.end() ? *found : nullptr;
}

bool SdlDevice::Copy(SdlTexture* texture, int x, int y) {
    if (copied_ != nullptr) return false;
    copied_ = texture;
    // The content id cannot change before Present, because LockRect refuses to lock a texture
    // while it is copied.
    frame_.content = texture->content();
    frame_.x = x;
    frame_.y = y;
    return true;
}

// A texture released before the Present that would show it is left out of that frame.
void SdlDevice::Forget(const SdlTexture* texture) {
    if (copied_ == texture) {
        copied_ = nullptr;
        frame_.content = 0;
    }
    // The device is not left holding the pointer once the texture is gone.
    std::erase(textures_, texture);
}

void SdlDevice::Show() {
    int outputWidth = 0, outputHeight = 0;
    // If the output size cannot be read, only SDL_RenderPresent runs.
    if (SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) == 0 &&
        outputWidth > 0 && outputHeight > 0) {
        // The back buffer is stretched over the client area, which differs from
        // it only when the window was resized.
        SDL_RenderSetScale(renderer_, static_cast<float>(outputWidth) / static_cast<float>(width_),
                           static_cast<float>(outputHeight) / static_cast<float>(height_));
        const std::uint32_t color = frame_.clearColor;
        // Bits 16-23 hold red, 8-15 green, 0-7 blue and 24-31 alpha.
        SDL_SetRenderDrawColor(renderer_, static_cast<Uint8>(color >> 16),
                               static_cast<Uint8>(color >> 8), static_cast<Uint8>(color),
                               static_cast<Uint8>(color >> 24));
        SDL_RenderClear(renderer_);
        if (copied_ != nullptr) {
            // The target is the texture's own size in back-buffer units; the renderer scale does
            // the stretching.
            SDL_Rect target{frame_.x, frame_.y, copied_->width(), copied_->height()};
            SDL_RenderCopy(renderer_, copied_->sdl(), nullptr, &target);
        }
    }
    SDL_RenderPresent(renderer_);
}

}  // namespace

DisplaySystem* SdlDisplayProvider::CreateDisplaySystem(std::uint32_t version) {
    // StartVideo must bring SDL's video up; otherwise no system is made.
    if (version != kVersion || !windows_.StartVideo()) return nullptr;
    return new SdlDisplaySystem(windows_);
}

Result SdlDisplayProvider::CreateSprite(Device* device, Sprite** sprite) {
    if (sprite == nullptr) return kFail;
    *sprite = nullptr;
    // The dynamic_cast refuses devices made by other providers.
    auto* sdlDevice = dynamic_cast<SdlDevice*>(device);
    if (sdlDevice == nullptr) return kFail;
    *sprite = new SdlSprite(sdlDevice);
    return kOk;
}

}  // namespace platform
