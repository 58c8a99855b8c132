// The display layer: the handful of device operations the canvas manager needs,
// with our own names. A provider implements them; the manager never sees SDL.
//
// Providers:
//   memory_display  - in-memory adapter, texture and back buffer (headless runs)
//   sdl_display     - SDL2 renderer on a real window
//   tests/support   - a scripted provider that records calls and injects failures
//
// Every call that can fail returns a Result; only kOk (0) is success, any other
// value (negative or positive) is a failure.
#pragma once

#include <cstdint>

namespace platform {

using Result = std::int32_t;
inline constexpr Result kOk = 0;
inline constexpr Result kFail = static_cast<Result>(0x80004005u);

// An opaque window handle: whatever the window-system layer hands out.
using WindowHandle = void*;

enum class PixelFormat : std::uint32_t { Unknown = 0, A8R8G8B8 = 21, X8R8G8B8 = 22 };
enum class DeviceType : std::uint32_t { Hardware = 1 };
enum class MemoryPool : std::uint32_t { Default = 0, Managed = 1 };
enum class SwapEffect : std::uint32_t { None = 0, Discard = 1 };

inline constexpr std::uint32_t kVersion = 32;                  // the interface version asked for
inline constexpr std::uint32_t kHardwareVertexProcessing = 0x40;  // the one device creation flag
inline constexpr std::uint32_t kClearTarget = 0x1;
inline constexpr std::uint32_t kSpriteAlphaBlend = 0x10;
inline constexpr std::uint32_t kPresentIntervalDefault = 0;

struct DisplayMode {
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t refreshRate;
    PixelFormat format;
};

// Filled by GetAdapterIdentifier; nothing in the program reads it.
struct AdapterIdentifier {
    char driver[512];
    char description[512];
    std::uint32_t vendorId;
    std::uint32_t deviceId;
};

struct LockedRect {
    std::int32_t pitch;  // bytes from the start of one row to the start of the next
    void* bits;          // pixel (0, 0)
};

struct Rect {
    std::int32_t left, top, right, bottom;
};

struct Vector3 {
    float x, y, z;
};

struct PresentParams {
    std::uint32_t backBufferWidth = 0;  // 0: the client area of the focus window
    std::uint32_t backBufferHeight = 0;
    PixelFormat backBufferFormat = PixelFormat::Unknown;
    std::uint32_t backBufferCount = 0;
    std::uint32_t multiSampleType = 0;
    std::uint32_t multiSampleQuality = 0;
    SwapEffect swapEffect = SwapEffect::None;
    WindowHandle deviceWindow = nullptr;  // null: the focus window given to CreateDevice
    bool windowed = false;
    bool enableAutoDepthStencil = false;
    PixelFormat autoDepthStencilFormat = PixelFormat::Unknown;
    std::uint32_t flags = 0;
    std::uint32_t fullScreenRefreshRateHz = 0;
    std::uint32_t presentationInterval = kPresentIntervalDefault;
};

// Every object is reference counted; Release drops one reference and returns
// how many remain. The object is gone when that reaches 0.
class Releasable {
public:
    virtual std::uint32_t Release() = 0;

protected:
    ~Releasable() = default;
};

class Texture : public Releasable {
public:
    // Gives write access to the level's current contents until UnlockRect.
    virtual Result LockRect(std::uint32_t level, LockedRect* locked, const Rect* rect,
                            std::uint32_t flags) = 0;
    // What was written through the locked bits becomes the texture's content.
    virtual Result UnlockRect(std::uint32_t level) = 0;

protected:
    ~Texture() = default;
};

class Device : public Releasable {
public:
    virtual Result CreateTexture(std::uint32_t width, std::uint32_t height, std::uint32_t levels,
                                 std::uint32_t usage, PixelFormat format, MemoryPool pool,
                                 Texture** texture, void* sharedHandle) = 0;
    // Sets the whole back buffer (no rectangles) to the colour.
    virtual Result Clear(std::uint32_t rectCount, const Rect* rects, std::uint32_t flags,
                         std::uint32_t color, float z, std::uint32_t stencil) = 0;
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Shows the back buffer in the window.
    virtual Result Present(const Rect* source, const Rect* dest, WindowHandle destOverride,
                           const void* dirtyRegion) = 0;

protected:
    ~Device() = default;
};

class Sprite : public Releasable {
public:
    virtual Result Begin(std::uint32_t flags) = 0;
    // Draws the texture unscaled: its point `center` lands on `position` of the back buffer.
    virtual Result Draw(Texture* texture, const Rect* source, const Vector3* center,
                        const Vector3* position, std::uint32_t color) = 0;
    // What was drawn since Begin reaches the back buffer.
    virtual Result End() = 0;

protected:
    ~Sprite() = default;
};

class DisplaySystem : public Releasable {
public:
    virtual std::uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(std::uint32_t adapter, std::uint32_t flags,
                                        AdapterIdentifier* identifier) = 0;
    virtual std::uint32_t GetAdapterModeCount(std::uint32_t adapter, PixelFormat format) = 0;
    virtual Result EnumAdapterModes(std::uint32_t adapter, PixelFormat format, std::uint32_t mode,
                                    DisplayMode* displayMode) = 0;
    virtual Result CreateDevice(std::uint32_t adapter, DeviceType type, WindowHandle focusWindow,
                                std::uint32_t behaviorFlags, PresentParams* params,
                                Device** device) = 0;

protected:
    ~DisplaySystem() = default;
};

// The provider that this process draws with; chosen once by the program's entry.
class DisplayProvider {
public:
    // A new display system, or null when there is no display to be had.
    virtual DisplaySystem* CreateDisplaySystem(std::uint32_t version) = 0;
    virtual Result CreateSprite(Device* device, Sprite** sprite) = 0;

protected:
    ~DisplayProvider() = default;
};

void SetDisplayProvider(DisplayProvider* provider);

// The two free entry points of the layer; both fail when no provider is set.
DisplaySystem* CreateDisplaySystem(std::uint32_t version);
Result CreateSprite(Device* device, Sprite** sprite);

}  // namespace platform
