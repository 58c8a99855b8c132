#include "graphics/manager.h"

zt2DManager* g_manager = nullptr;
std::uint32_t g_adapter = 0;

std::int32_t zt2DInterface::GetError() {
    std::int32_t code = errorCode;
    errorCode = 0;
    return code;
}

zt2DManager::zt2DManager(platform::WindowHandle) { errorCode = ERR_NO_D3D; }
zt2DManager::~zt2DManager() = default;
