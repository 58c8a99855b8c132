#include "platform/sdl_display.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>
#include <vector>

#include "platform/sdl_window.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// The mode that the picture needs; a window of it fits on any desktop at least this large.
constexpr int kWindowedModeWidth = 800;
constexpr int kWindowedModeHeight = 600;
constexpr std::uint32_t kMaxSide = 8192;
constexpr int kFallbackRefreshHz = 60;
constexpr double kMaxOffset = 1e6;

template <class Interface>
class Counted : public Interface {
public:
    std::uint32_t Release() override {
        if (--references_ == 0) {
            delete this;
            return 0;
        }
        return references_;
    }
    void AddRef() { ++references_; }

protected:
    Counted() = default;
    virtual ~Counted() = default;

private:
    std::uint32_t references_ = 1;
};

struct Box {
    int x, y, w, h;
    bool operator==(const Box&) const = default;
};

SDL_Rect ToSdl(const Box& box) { return {box.x, box.y, box.w, box.h}; }

// The part of a width x height area that a rectangle names, or nothing if it
// is empty or reaches outside.
bool InsideBox(const Rect& rect, std::uint32_t width, std::uint32_t height, Box* box) {
    if (rect.left < 0 || rect.top < 0 || rect.left >= rect.right || rect.top >= rect.bottom) {
        return false;
    }
    if (static_cast<std::uint32_t>(rect.right) > width ||
        static_cast<std::uint32_t>(rect.bottom) > height) {
        return false;
    }
    *box = {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
    return true;
}

class SdlDisplaySystem;
class SdlDevice;
class SdlTexture;

// One step of a frame, done at Present.
struct Command {
    enum class Kind : std::uint8_t { Fill, Copy };
    Kind kind;
    std::uint32_t color;    // fill colour, or the colour a copy is modulated with
    Box target;             // back-buffer pixels; a fill of the whole buffer has w == 0
    Box source;             // copy: the part of the texture
    bool blend;             // copy: alpha-blended rather than copied
    std::uint64_t content;  // copy: which upload of which texture is drawn
    SdlTexture* texture;    // copy: valid only until the command is done

    // Two frames of the same commands give the same picture.
    bool SameAs(const Command& other) const {
        return kind == other.kind && color == other.color && target == other.target &&
               source == other.source && blend == other.blend && content == other.content;
    }
};

class SdlDisplaySystem final : public Counted<DisplaySystem> {
public:
    explicit SdlDisplaySystem(SdlWindowSystem& windows);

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
    const std::vector<DisplayMode>* ModesOf(std::uint32_t adapter, PixelFormat format) const;

    SdlWindowSystem& windows_;
    std::vector<std::vector<DisplayMode>> modes_;  // X8R8G8B8 modes, per display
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
    Result BeginScene() override;
    Result EndScene() override;
    Result Present(const Rect* source, const Rect* dest, WindowHandle destOverride,
                   const void* dirtyRegion) override;

    SdlTexture* Find(Texture* texture) const;
    std::uint64_t NewContent() { return ++lastContent_; }
    void Record(const Command& command) { pending_.push_back(command); }
    // A texture is about to change or go: what waits to be drawn from it is drawn now.
    void BeforeTextureChange(const SdlTexture* texture);
    void Forget(const SdlTexture* texture);

private:
    void Issue();
    void Do(const Command& command);
    void Discard();
    bool SameAsOnScreen(std::uint64_t screenSerial) const;

    SdlDisplaySystem* owner_;
    WindowHandle window_;
    SDL_Renderer* renderer_;
    int width_;
    int height_;
    Clock::duration period_;
    Clock::time_point nextFrame_{};
    bool inScene_ = false;
    std::uint64_t lastContent_ = 0;
    std::vector<SdlTexture*> textures_;
    std::vector<Command> pending_;  // the frame being built
    std::size_t issued_ = 0;        // how many of pending_ are already drawn
    std::vector<Command> shown_;    // the frame on screen
    bool onScreen_ = false;
    std::uint64_t shownSerial_ = 0;
};

class SdlTexture final : public Counted<Texture> {
public:
    SdlTexture(SdlDevice* device, SDL_Texture* sdl, std::uint32_t width, std::uint32_t height,
               std::vector<std::uint32_t> pixels, std::uint32_t pitchPixels)
        : device_(device), sdl_(sdl), width_(width), height_(height),
          pixels_(std::move(pixels)), pitchPixels_(pitchPixels), content_(device->NewContent()) {
        device_->AddRef();
        Upload({0, 0, static_cast<int>(width_), static_cast<int>(height_)});
    }
    ~SdlTexture() override {
        device_->Forget(this);
        SDL_DestroyTexture(sdl_);
        device_->Release();
    }

    Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                    std::uint32_t) override {
        if (level != 0 || locked == nullptr || locked_) return kFail;
        Box area{0, 0, static_cast<int>(width_), static_cast<int>(height_)};
        if (rect != nullptr && !InsideBox(*rect, width_, height_, &area)) return kFail;
        locked->pitch = static_cast<std::int32_t>(pitchPixels_ * 4);
        locked->bits = &pixels_[static_cast<std::size_t>(area.y) * pitchPixels_ +
                                static_cast<std::size_t>(area.x)];
        lockedArea_ = area;
        locked_ = true;
        return kOk;
    }

    Result UnlockRect(std::uint32_t level) override {
        if (level != 0 || !locked_) return kFail;
        locked_ = false;
        device_->BeforeTextureChange(this);
        content_ = device_->NewContent();
        return Upload(lockedArea_) ? kOk : kFail;
    }

    SDL_Texture* sdl() const { return sdl_; }
    std::uint64_t content() const { return content_; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

private:
    bool Upload(const Box& area) {
        SDL_Rect rect = ToSdl(area);
        const std::uint32_t* first = &pixels_[static_cast<std::size_t>(area.y) * pitchPixels_ +
                                              static_cast<std::size_t>(area.x)];
        return SDL_UpdateTexture(sdl_, &rect, first, static_cast<int>(pitchPixels_ * 4)) == 0;
    }

    SdlDevice* device_;
    SDL_Texture* sdl_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint32_t> pixels_;  // the system-memory copy that persists across locks
    std::uint32_t pitchPixels_;
    std::uint64_t content_;
    bool locked_ = false;
    Box lockedArea_{};
};

class SdlSprite final : public Counted<Sprite> {
public:
    explicit SdlSprite(SdlDevice* device) : device_(device) { device_->AddRef(); }
    ~SdlSprite() override {
        for (Command& command : batch_) command.texture->Release();
        device_->Release();
    }

    Result Begin(std::uint32_t flags) override {
        if (begun_) return kFail;
        begun_ = true;
        blend_ = (flags & kSpriteAlphaBlend) != 0;
        return kOk;
    }

    Result Draw(Texture* texture, const Rect* source, const Vector3* center,
                const Vector3* position, std::uint32_t color) override {
        if (!begun_) return kFail;
        SdlTexture* drawn = device_->Find(texture);
        if (drawn == nullptr) return kFail;
        Box part{0, 0, static_cast<int>(drawn->width()), static_cast<int>(drawn->height())};
        if (source != nullptr && !InsideBox(*source, drawn->width(), drawn->height(), &part)) {
            return kFail;
        }
        // The texture's point `center` lands on `position`: its top-left goes to the difference.
        double x = (position ? double{position->x} : 0.0) - (center ? double{center->x} : 0.0);
        double y = (position ? double{position->y} : 0.0) - (center ? double{center->y} : 0.0);
        if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(x) > kMaxOffset ||
            std::fabs(y) > kMaxOffset) {
            return kFail;
        }
        Box target{static_cast<int>(std::floor(x + 0.5)), static_cast<int>(std::floor(y + 0.5)),
                   part.w, part.h};
        drawn->AddRef();
        batch_.push_back({Command::Kind::Copy, color, target, part, blend_, 0, drawn});
        return kOk;
    }

    // The batch reaches the back buffer with the textures as they are now.
    Result End() override {
        if (!begun_) return kFail;
        begun_ = false;
        std::vector<Command> batch;
        batch.swap(batch_);
        for (Command& command : batch) {
            command.content = command.texture->content();
            device_->Record(command);
            command.texture->Release();
        }
        return kOk;
    }

private:
    SdlDevice* device_;
    bool begun_ = false;
    bool blend_ = false;
    std::vector<Command> batch_;  // each holds a reference to its texture
};

// The display's own 24- and 32-bit modes that fit its desktop, and the
// windowed mode if the desktop can hold it.
std::vector<DisplayMode> ModesOfDisplay(int display) {
    std::vector<DisplayMode> modes;
    SDL_DisplayMode desktop;
    if (SDL_GetDesktopDisplayMode(display, &desktop) != 0) return modes;
    int count = SDL_GetNumDisplayModes(display);
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode mode;
        if (SDL_GetDisplayMode(display, i, &mode) != 0 || SDL_BITSPERPIXEL(mode.format) < 24) {
            continue;
        }
        if (mode.w <= 0 || mode.h <= 0 || mode.w > desktop.w || mode.h > desktop.h) continue;
        modes.push_back({static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h),
                         static_cast<std::uint32_t>(std::max(mode.refresh_rate, 0)),
                         PixelFormat::X8R8G8B8});
    }
    bool listed = std::any_of(modes.begin(), modes.end(), [](const DisplayMode& mode) {
        return mode.width == kWindowedModeWidth && mode.height == kWindowedModeHeight;
    });
    if (!listed && desktop.w >= kWindowedModeWidth && desktop.h >= kWindowedModeHeight) {
        modes.push_back({kWindowedModeWidth, kWindowedModeHeight,
                         static_cast<std::uint32_t>(std::max(desktop.refresh_rate, 0)),
                         PixelFormat::X8R8G8B8});
    }
    return modes;
}

SdlDisplaySystem::SdlDisplaySystem(SdlWindowSystem& windows) : windows_(windows) {
    int displays = std::max(SDL_GetNumVideoDisplays(), 0);
    for (int display = 0; display < displays; ++display) {
        modes_.push_back(ModesOfDisplay(display));
    }
}

Result SdlDisplaySystem::GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t,
                                              AdapterIdentifier* identifier) {
    if (adapter >= modes_.size() || identifier == nullptr) return kFail;
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* name = SDL_GetDisplayName(static_cast<int>(adapter));
    *identifier = {};
    std::snprintf(identifier->driver, sizeof identifier->driver, "SDL %s",
                  driver != nullptr ? driver : "");
    std::snprintf(identifier->description, sizeof identifier->description, "%s",
                  name != nullptr ? name : "");
    return kOk;
}

const std::vector<DisplayMode>* SdlDisplaySystem::ModesOf(std::uint32_t adapter,
                                                          PixelFormat format) const {
    if (adapter >= modes_.size() || format != PixelFormat::X8R8G8B8) return nullptr;
    return &modes_[adapter];
}

std::uint32_t SdlDisplaySystem::GetAdapterModeCount(std::uint32_t adapter, PixelFormat format) {
    const std::vector<DisplayMode>* modes = ModesOf(adapter, format);
    return modes != nullptr ? static_cast<std::uint32_t>(modes->size()) : 0;
}

Result SdlDisplaySystem::EnumAdapterModes(std::uint32_t adapter, PixelFormat format,
                                          std::uint32_t mode, DisplayMode* displayMode) {
    const std::vector<DisplayMode>* modes = ModesOf(adapter, format);
    if (modes == nullptr || mode >= modes->size() || displayMode == nullptr) return kFail;
    *displayMode = (*modes)[mode];
    return kOk;
}

Result SdlDisplaySystem::CreateDevice(std::uint32_t adapter, DeviceType type,
                                      WindowHandle focusWindow, std::uint32_t,
                                      PresentParams* params, Device** device) {
    if (device == nullptr) return kFail;
    *device = nullptr;
    if (adapter >= modes_.size() || type != DeviceType::Hardware || params == nullptr ||
        !params->windowed) {
        return kFail;
    }
    PixelFormat format = params->backBufferFormat;
    if (format != PixelFormat::Unknown && format != PixelFormat::A8R8G8B8 &&
        format != PixelFormat::X8R8G8B8) {
        return kFail;
    }
    WindowHandle window = params->deviceWindow != nullptr ? params->deviceWindow : focusWindow;
    SDL_Window* sdl = windows_.SdlWindowOf(window);
    if (sdl == nullptr) return kFail;

    int width = 0, height = 0;
    SDL_GetWindowSize(sdl, &width, &height);
    if (params->backBufferWidth != 0) width = static_cast<int>(std::min(params->backBufferWidth, kMaxSide));
    if (params->backBufferHeight != 0) height = static_cast<int>(std::min(params->backBufferHeight, kMaxSide));
    if (width <= 0 || height <= 0) return kFail;

    SDL_Renderer* renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
    if (renderer == nullptr) return kFail;

    SDL_DisplayMode desktop;
    int refreshHz = kFallbackRefreshHz;
    if (SDL_GetDesktopDisplayMode(std::max(SDL_GetWindowDisplayIndex(sdl), 0), &desktop) == 0 &&
        desktop.refresh_rate > 0) {
        refreshHz = desktop.refresh_rate;
    }

    // What the device made of the parameters, as the caller may read them back.
    params->backBufferWidth = static_cast<std::uint32_t>(width);
    params->backBufferHeight = static_cast<std::uint32_t>(height);
    if (format == PixelFormat::Unknown) params->backBufferFormat = PixelFormat::X8R8G8B8;
    if (params->backBufferCount == 0) params->backBufferCount = 1;

    AddRef();
    windows_.AttachRenderer(window);
    *device = new SdlDevice(this, window, renderer, width, height,
                            std::chrono::nanoseconds(1'000'000'000 / refreshHz));
    return kOk;
}

SdlDevice::SdlDevice(SdlDisplaySystem* owner, WindowHandle window, SDL_Renderer* renderer,
                     int width, int height, Clock::duration period)
    : owner_(owner), window_(window), renderer_(renderer), width_(width), height_(height),
      period_(period) {}

SdlDevice::~SdlDevice() {
    // The renderer goes before its window, which the window system frees afterwards.
    SDL_DestroyRenderer(renderer_);
    owner_->windows().DetachRenderer(window_);
    owner_->Release();
}

Result SdlDevice::CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                std::uint32_t usage, PixelFormat format, MemoryPool,
                                Texture** texture, void* sharedHandle) {
    if (texture == nullptr) return kFail;
    *texture = nullptr;
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide || levels != 1 ||
        usage != 0 || sharedHandle != nullptr) {
        return kFail;
    }
    Uint32 sdlFormat;
    if (format == PixelFormat::A8R8G8B8) {
        sdlFormat = SDL_PIXELFORMAT_ARGB8888;
    } else if (format == PixelFormat::X8R8G8B8) {
        sdlFormat = SDL_PIXELFORMAT_RGB888;
    } else {
        return kFail;
    }
    std::uint32_t pitchPixels = (width + 3) / 4 * 4;  // rows start on 16-byte boundaries
    std::vector<std::uint32_t> pixels;
    try {
        pixels.assign(static_cast<std::size_t>(pitchPixels) * height, 0);
    } catch (const std::bad_alloc&) {
        return kFail;
    }
    SDL_Texture* sdl = SDL_CreateTexture(renderer_, sdlFormat, SDL_TEXTUREACCESS_STATIC,
                                         static_cast<int>(width), static_cast<int>(height));
    if (sdl == nullptr) return kFail;
    auto* made = new SdlTexture(this, sdl, width, height, std::move(pixels), pitchPixels);
    textures_.push_back(made);
    *texture = made;
    return kOk;
}

Result SdlDevice::Clear(std::uint32_t rectCount, const Rect* rects, std::uint32_t flags,
                        std::uint32_t color, float, std::uint32_t) {
    if (rectCount > 0 && rects == nullptr) return kFail;
    if (!(flags & kClearTarget)) return kOk;  // there is no depth or stencil buffer
    if (rectCount == 0) {
        Discard();  // nothing drawn before shows through a clear of the whole buffer
        pending_.push_back({Command::Kind::Fill, color, {0, 0, 0, 0}, {}, false, 0, nullptr});
        return kOk;
    }
    for (std::uint32_t i = 0; i < rectCount; ++i) {
        Rect clipped{std::max(rects[i].left, 0), std::max(rects[i].top, 0),
                     std::min(rects[i].right, width_), std::min(rects[i].bottom, height_)};
        Box box;
        if (InsideBox(clipped, static_cast<std::uint32_t>(width_),
                      static_cast<std::uint32_t>(height_), &box)) {
            pending_.push_back({Command::Kind::Fill, color, box, {}, false, 0, nullptr});
        }
    }
    return kOk;
}

Result SdlDevice::BeginScene() {
    if (inScene_) return kFail;
    inScene_ = true;
    return kOk;
}

Result SdlDevice::EndScene() {
    if (!inScene_) return kFail;
    inScene_ = false;
    return kOk;
}

Result SdlDevice::Present(const Rect* source, const Rect* dest, WindowHandle destOverride,
                          const void*) {
    SdlWindowSystem& windows = owner_->windows();
    if (source != nullptr || dest != nullptr || destOverride != nullptr ||
        windows.SdlWindowOf(window_) == nullptr) {
        Discard();
        return kFail;
    }
    Clock::time_point now = Clock::now();
    if (now < nextFrame_) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextFrame_ - now);
        bool input = windows.WaitForInput(static_cast<std::uint32_t>(wait.count()));
        now = Clock::now();
        if (input && now < nextFrame_) {
            Discard();  // the caller has a message to take; it draws again after it
            return kOk;
        }
        if (now < nextFrame_) {
            std::this_thread::sleep_until(nextFrame_);  // SDL gave up waiting early
            now = Clock::now();
        }
    }
    // One period on, or one period from now when the caller fell behind.
    nextFrame_ = now - nextFrame_ < period_ ? nextFrame_ + period_ : now + period_;

    std::uint64_t screenSerial = windows.ScreenSerial(window_);
    if (!SameAsOnScreen(screenSerial)) {
        Issue();
        SDL_RenderPresent(renderer_);
        shown_ = pending_;
        for (Command& command : shown_) command.texture = nullptr;
        shownSerial_ = screenSerial;
        onScreen_ = true;
    }
    Discard();
    return kOk;
}

bool SdlDevice::SameAsOnScreen(std::uint64_t screenSerial) const {
    return onScreen_ && screenSerial == shownSerial_ &&
           std::equal(pending_.begin(), pending_.end(), shown_.begin(), shown_.end(),
                      [](const Command& a, const Command& b) { return a.SameAs(b); });
}

SdlTexture* SdlDevice::Find(Texture* texture) const {
    for (SdlTexture* known : textures_) {
        if (static_cast<Texture*>(known) == texture) return known;
    }
    return nullptr;
}

void SdlDevice::BeforeTextureChange(const SdlTexture* texture) {
    bool waiting = std::any_of(pending_.begin() + static_cast<std::ptrdiff_t>(issued_),
                               pending_.end(),
                               [&](const Command& command) { return command.texture == texture; });
    if (waiting) Issue();
}

void SdlDevice::Forget(const SdlTexture* texture) {
    BeforeTextureChange(texture);
    std::erase(textures_, texture);
}

void SdlDevice::Issue() {
    int outputWidth = 0, outputHeight = 0;
    if (issued_ == pending_.size() ||
        SDL_GetRendererOutputSize(renderer_, &outputWidth, &outputHeight) != 0 ||
        outputWidth <= 0 || outputHeight <= 0) {
        issued_ = pending_.size();
        return;
    }
    // The back buffer is stretched over the client area, which differs from it
    // only when the window was resized.
    SDL_RenderSetScale(renderer_, static_cast<float>(outputWidth) / static_cast<float>(width_),
                       static_cast<float>(outputHeight) / static_cast<float>(height_));
    for (; issued_ < pending_.size(); ++issued_) Do(pending_[issued_]);
}

void SdlDevice::Do(const Command& command) {
    auto alpha = static_cast<Uint8>(command.color >> 24);
    auto red = static_cast<Uint8>(command.color >> 16);
    auto green = static_cast<Uint8>(command.color >> 8);
    auto blue = static_cast<Uint8>(command.color);
    if (command.kind == Command::Kind::Fill) {
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, red, green, blue, alpha);
        if (command.target.w == 0) {
            SDL_RenderClear(renderer_);
        } else {
            SDL_Rect rect = ToSdl(command.target);
            SDL_RenderFillRect(renderer_, &rect);
        }
        return;
    }
    SDL_Texture* texture = command.texture->sdl();
    SDL_SetTextureBlendMode(texture, command.blend ? SDL_BLENDMODE_BLEND : SDL_BLENDMODE_NONE);
    SDL_SetTextureColorMod(texture, red, green, blue);
    SDL_SetTextureAlphaMod(texture, alpha);
    SDL_Rect source = ToSdl(command.source);
    SDL_Rect target = ToSdl(command.target);
    SDL_RenderCopy(renderer_, texture, &source, &target);
}

void SdlDevice::Discard() {
    pending_.clear();
    issued_ = 0;
}

}  // namespace

DisplaySystem* SdlDisplayProvider::CreateDisplaySystem(std::uint32_t version) {
    if (version != kVersion || !windows_.StartVideo()) return nullptr;
    return new SdlDisplaySystem(windows_);
}

Result SdlDisplayProvider::CreateSprite(Device* device, Sprite** sprite) {
    if (sprite == nullptr) return kFail;
    *sprite = nullptr;
    auto* sdlDevice = dynamic_cast<SdlDevice*>(device);
    if (sdlDevice == nullptr) return kFail;
    *sprite = new SdlSprite(sdlDevice);
    return kOk;
}

}  // namespace platform
