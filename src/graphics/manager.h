// The canvas manager: owns the display objects and the one 800 x 600 canvas
// texture, and keeps the two flags that say what may happen when. While the
// canvas is locked, pixels go straight into its memory and no frame can be
// drawn; while a frame is open, the canvas cannot be locked.
//
// Failures are neither thrown nor returned: each overwrites `errorCode`, and
// GetError reads and clears it.
#pragma once

#include <cstdint>

#include "platform/display.h"

enum : std::int32_t {
    ERR_D3D_CALL = 1,        // a lock or a sprite call failed
    ERR_NO_D3D = 4,          // no display system
    ERR_DEVICE = 5,          // device creation failed
    ERR_TEXTURE = 6,         // canvas texture creation failed
    ERR_SPRITE = 7,          // sprite creation failed
    ERR_OUT_OF_CANVAS = 9,   // a pixel to be written lies outside the canvas
    ERR_NOT_LOCKED = 12,     // the canvas is not locked
    ERR_NO_MODE = 13,        // no adapter lists 800 x 600 X8R8G8B8
};

class zt2DInterface {
public:
    // Returns the pending code and clears it.
    virtual std::int32_t GetError();

    std::int32_t errorCode = 0;

protected:
    zt2DInterface() = default;
    ~zt2DInterface() = default;  // not virtual: nothing is deleted through the base
};

// Told of every line and circle that is drawn on a locked canvas, before its
// pixels are written: the drawing trace listens here.
class DrawListener {
public:
    virtual void OnLine(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        std::uint32_t color) = 0;
    virtual void OnCircle(std::int32_t radius, std::int32_t cx, std::int32_t cy,
                          std::uint32_t color) = 0;

protected:
    ~DrawListener() = default;
};

class zt2DManager final : public zt2DInterface {
public:
    explicit zt2DManager(platform::WindowHandle focusWindow);
    ~zt2DManager();
    zt2DManager(const zt2DManager&) = delete;
    zt2DManager& operator=(const zt2DManager&) = delete;

    platform::DisplaySystem* d3d = nullptr;
    platform::Device* device = nullptr;
    platform::Texture* texture = nullptr;
    platform::Sprite* sprite = nullptr;
    platform::LockedRect lockedRect{};   // valid only while `locked`
    platform::PresentParams presentParams{};
    platform::Result lastResult = 0;
    std::uint32_t clearColor = 0xFF000000;
    bool inScene = false;
    bool locked = false;
    std::uint32_t width = 800;
    std::uint32_t height = 600;
    DrawListener* drawListener = nullptr;  // none unless a trace is taken
};

extern zt2DManager* g_manager;
extern std::uint32_t g_adapter;

// A ready manager on the window in g_window, or null after releasing what it made.
zt2DManager* CreateManager();
bool FindAdapter(platform::DisplaySystem* d3d);

// These act on g_manager.
void LockCanvas();
void UnlockCanvas();
void ClearCanvas();
void BeginFrame();
void RenderFrame();
