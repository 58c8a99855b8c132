/*
 * Routes the free display functions to a provider that the program installs, and keeps the current
 * window system. With no display provider set, CreateDisplaySystem returns null and CreateSprite
 * returns kFail.
 */
#include "platform/display.h"
#include "platform/window_system.h"

namespace platform {
namespace {
DisplayProvider* currentDisplayProvider = nullptr;
WindowSystem* currentWindowSystem = nullptr;
}  // namespace

void SetDisplayProvider(DisplayProvider* provider) { currentDisplayProvider = provider; }

DisplaySystem* CreateDisplaySystem(std::uint32_t version) {
    return currentDisplayProvider ? currentDisplayProvider->CreateDisplaySystem(version) : nullptr;
}

Result CreateSprite(Device* device, Sprite** sprite) {
    if (!currentDisplayProvider) return kFail;
    return currentDisplayProvider->CreateSprite(device, sprite);
}

void SetWindowSystem(WindowSystem* windowSystem) { currentWindowSystem = windowSystem; }

// Dereferences without a check, so SetWindowSystem must have been given a window system before
// this is called.
WindowSystem& CurrentWindowSystem() { return *currentWindowSystem; }

}  // namespace platform
