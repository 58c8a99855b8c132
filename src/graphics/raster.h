// The raster primitives: the only code that writes drawing into the canvas.
// Every pixel passes PlotPixel's lock and bounds tests; a refused pixel is
// recorded in the manager's errorCode and the shape goes on with the next one.
#pragma once

#include <cstdint>

#include "graphics/manager.h"

inline constexpr std::uint32_t MARKER_COLOR = 0xFFC86400;

namespace raster {

// The lock test, the bounds test and the store of one pixel, on a manager or
// on a copy of the fields they read (see CanvasFields).
template <class Canvas>
inline void PlotPixelOn(Canvas& canvas, std::int32_t column, std::int32_t row,
                        std::uint32_t color) {
    if (!canvas.locked) {
        canvas.errorCode = ERR_NOT_LOCKED;
        return;
    }
    // Read as unsigned, a negative column or row is always outside.
    if (static_cast<std::uint32_t>(column) > canvas.width - 1 ||
        static_cast<std::uint32_t>(row) > canvas.height - 1) {
        canvas.errorCode = ERR_OUT_OF_CANVAS;
        return;
    }
    auto* rowStart = static_cast<unsigned char*>(canvas.lockedRect.bits) +
                     static_cast<std::ptrdiff_t>(row) * canvas.lockedRect.pitch;
    reinterpret_cast<std::uint32_t*>(rowStart)[column] = color;
}

// The manager's fields that PlotPixel reads and writes, copied for the length
// of one line or circle. A pixel store could overlap the manager as far as the
// compiler knows, so it would reload them for every pixel; a local copy stays
// in registers.
struct CanvasFields {
    explicit CanvasFields(const zt2DManager& manager)
        : locked(manager.locked), width(manager.width), height(manager.height),
          lockedRect(manager.lockedRect), errorCode(manager.errorCode) {}

    bool locked;
    std::uint32_t width, height;
    platform::LockedRect lockedRect;
    std::int32_t errorCode;
};

}  // namespace raster

inline void PlotPixel(zt2DManager& manager, std::int32_t column, std::int32_t row,
                      std::uint32_t color) {
    raster::PlotPixelOn(manager, column, row, color);
}

void DrawLine(zt2DManager& manager, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, std::uint32_t color);
void DrawCircle(zt2DManager& manager, std::int32_t radius, std::int32_t cx, std::int32_t cy);
