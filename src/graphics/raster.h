// The raster primitives: the only code that writes drawing into the canvas.
// Every pixel is written as PlotPixel writes it, after its lock and bounds
// tests; a refused pixel is recorded in the manager's errorCode and the shape
// goes on with the next one. A line makes the tests once for all its pixels.
#pragma once

#include <cstddef>
#include <cstdint>

#include "graphics/manager.h"

inline constexpr std::uint32_t MARKER_COLOR = 0xFFC86400;

inline void PlotPixel(zt2DManager& manager, std::int32_t column, std::int32_t row,
                      std::uint32_t color) {
    if (!manager.locked) {
        manager.errorCode = ERR_NOT_LOCKED;
        return;
    }
    // Read as unsigned, a negative column or row is always outside.
    if (static_cast<std::uint32_t>(column) > manager.width - 1 ||
        static_cast<std::uint32_t>(row) > manager.height - 1) {
        manager.errorCode = ERR_OUT_OF_CANVAS;
        return;
    }
    auto* rowStart = static_cast<unsigned char*>(manager.lockedRect.bits) +
                     static_cast<std::ptrdiff_t>(row) * manager.lockedRect.pitch;
    reinterpret_cast<std::uint32_t*>(rowStart)[column] = color;
}

void DrawLine(zt2DManager& manager, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, std::uint32_t color);
void DrawCircle(zt2DManager& manager, std::int32_t radius, std::int32_t cx, std::int32_t cy);
