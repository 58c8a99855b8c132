#include "graphics/manager.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "graphics/window.h"

zt2DManager* g_manager = nullptr;
std::uint32_t g_adapter = 0;

namespace {

constexpr std::uint32_t kDrawUntinted = 0xFFFFFFFF;

bool Failed(platform::Result result) { return result != platform::kOk; }

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

std::int32_t zt2DInterface::GetError() {
    std::int32_t code = errorCode;
    errorCode = 0;
    return code;
}

zt2DManager::zt2DManager(platform::WindowHandle focusWindow) {
    d3d = platform::CreateDisplaySystem(platform::kVersion);
    if (!d3d) {
        errorCode = ERR_NO_D3D;
        return;
    }
    if (!FindAdapter(d3d)) {
        errorCode = ERR_NO_MODE;
        return;
    }

    presentParams = platform::PresentParams{};
    presentParams.backBufferFormat = platform::PixelFormat::A8R8G8B8;
    presentParams.swapEffect = platform::SwapEffect::Discard;
    presentParams.windowed = true;

    // Each object is taken only once its creation has succeeded, so a field
    // stays null until then.
    platform::Device* newDevice = nullptr;
    lastResult = d3d->CreateDevice(g_adapter, platform::DeviceType::Hardware, focusWindow,
                                   platform::kHardwareVertexProcessing, &presentParams, &newDevice);
    if (Failed(lastResult)) {
        errorCode = ERR_DEVICE;
        return;
    }
    device = newDevice;

    platform::Texture* newTexture = nullptr;
    lastResult = device->CreateTexture(width, height, 1, 0, platform::PixelFormat::A8R8G8B8,
                                       platform::MemoryPool::Managed, &newTexture, nullptr);
    if (Failed(lastResult)) {
        errorCode = ERR_TEXTURE;
        return;
    }
    texture = newTexture;

    platform::Sprite* newSprite = nullptr;
    lastResult = platform::CreateSprite(device, &newSprite);
    if (Failed(lastResult)) {
        errorCode = ERR_SPRITE;
        return;
    }
    sprite = newSprite;
}

// Children before their parents: the reverse of the order of creation. An
// open lock or frame is simply abandoned with the objects.
zt2DManager::~zt2DManager() {
    ReleaseAndClear(sprite);
    ReleaseAndClear(texture);
    ReleaseAndClear(device);
    ReleaseAndClear(d3d);
}

// The first adapter, in ordinal order, that lists 800 x 600 X8R8G8B8 at any
// refresh rate. Adapters whose identifier cannot be read are passed over.
// A mode entry counts only when the enumeration reports that it filled it; the
// entries also start zeroed, so a half-written or untouched one never matches.
bool FindAdapter(platform::DisplaySystem* d3d) {
    constexpr platform::PixelFormat kFormat = platform::PixelFormat::X8R8G8B8;
    constexpr std::uint32_t kWidth = 800;
    constexpr std::uint32_t kHeight = 600;

    const std::uint32_t adapterCount = d3d->GetAdapterCount();
    bool found = false;
    for (std::uint32_t adapter = 0; adapter < adapterCount && !found; ++adapter) {
        platform::AdapterIdentifier identifier{};
        if (Failed(d3d->GetAdapterIdentifier(adapter, 0, &identifier))) continue;

        const std::uint32_t modeCount = d3d->GetAdapterModeCount(adapter, kFormat);
        std::vector<platform::DisplayMode> modes(modeCount);
        for (std::uint32_t index = 0; index < modeCount; ++index) {
            platform::DisplayMode& mode = modes[index];
            const platform::Result result = d3d->EnumAdapterModes(adapter, kFormat, index, &mode);
            if (!Failed(result) && mode.format == kFormat && mode.width == kWidth &&
                mode.height == kHeight) {
                g_adapter = adapter;
                found = true;
                break;
            }
        }
    }
    return found;
}

zt2DManager* CreateManager() {
    auto* manager = new zt2DManager(g_window);
    if (manager->GetError() != 0) {
        delete manager;
        return nullptr;
    }
    return manager;
}

// The operations below act on g_manager; with none there is nothing to act on.

void LockCanvas() {
    zt2DManager* manager = g_manager;
    if (!manager || manager->locked || manager->inScene) return;
    manager->lastResult = manager->texture->LockRect(0, &manager->lockedRect, nullptr, 0);
    if (Failed(manager->lastResult)) {
        manager->errorCode = ERR_D3D_CALL;
        return;
    }
    manager->locked = true;
}

void UnlockCanvas() {
    zt2DManager* manager = g_manager;
    if (!manager || !manager->locked) return;
    manager->texture->UnlockRect(0);
    manager->locked = false;
}

// One row at a time through the pitch: the bytes past a row's pixels are not ours.
void ClearCanvas() {
    zt2DManager* manager = g_manager;
    if (!manager) return;
    if (!manager->locked) {
        manager->errorCode = ERR_NOT_LOCKED;
        return;
    }
    auto* rowStart = static_cast<unsigned char*>(manager->lockedRect.bits);
    const std::size_t rowBytes = std::size_t{4} * manager->width;
    for (std::uint32_t row = 0; row < manager->height; ++row) {
        std::memset(rowStart + static_cast<std::ptrdiff_t>(row) * manager->lockedRect.pitch, 0,
                    rowBytes);
    }
}

void BeginFrame() {
    zt2DManager* manager = g_manager;
    if (!manager || manager->inScene || manager->locked) return;
    manager->inScene = true;
    manager->device->Clear(0, nullptr, platform::kClearTarget, manager->clearColor, 1.0f, 0);
    manager->device->BeginScene();
}

// A sprite that will not begin keeps the frame open: nothing is presented,
// and the next call tries again. A failed draw still presents the cleared frame.
void RenderFrame() {
    zt2DManager* manager = g_manager;
    if (!manager || !manager->inScene) return;
    manager->lastResult = manager->sprite->Begin(platform::kSpriteAlphaBlend);
    if (Failed(manager->lastResult)) {
        manager->errorCode = ERR_D3D_CALL;
        return;
    }
    const platform::Vector3 center{static_cast<float>(manager->width / 2),
                                   static_cast<float>(manager->height / 2), 0.0f};
    const platform::Vector3 position = center;
    manager->lastResult =
        manager->sprite->Draw(manager->texture, nullptr, &center, &position, kDrawUntinted);
    if (Failed(manager->lastResult)) manager->errorCode = ERR_D3D_CALL;
    manager->sprite->End();
    manager->device->EndScene();
    manager->device->Present(nullptr, nullptr, nullptr, nullptr);
    manager->inScene = false;
}
