// A drawing made again from its trace, one call at a time, in plain memory:
// the lines and circles are walked exactly as DrawLine and DrawCircle walk
// them, so the pixels are the same as the run's. Every front end that shows
// or compares a drawing step by step uses this.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/trace.h"
#include "graphics/raster.h"
#include "graphics/raster_walk.h"
#include "platform/memory_display.h"

namespace engine {

class Replay {
public:
    Replay(std::uint32_t width, std::uint32_t height)
        : width_(width), height_(height), pixels_(std::size_t{width} * height, 0) {}

    // Draws the event's lines and circles; `touched` sees the index of every
    // pixel written, in order.
    template <class Touched>
    void Draw(const TraceEvent& event, Touched&& touched) {
        for (const TraceDraw& draw : event.draws) {
            auto store = [&](std::int32_t column, std::int32_t row) {
                const std::size_t index = static_cast<std::size_t>(row) * width_ + column;
                pixels_[index] = draw.color;
                touched(index);
            };
            if (draw.kind == TraceDraw::kLine)
                raster::WalkLine(draw.x0, draw.y0, draw.x1, draw.y1, width_, height_, store);
            else
                raster::WalkCircle(draw.x1, draw.x0, draw.y0, width_, height_, store);
        }
    }
    void Draw(const TraceEvent& event) {
        Draw(event, [](std::size_t) {});
    }

    // Back to the empty canvas.
    void Clear() { std::fill(pixels_.begin(), pixels_.end(), 0u); }

    std::uint32_t operator[](std::size_t index) const { return pixels_[index]; }
    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // The canvas values so far, read in place.
    platform::PixelsView View() const { return {width_, height_, width_, pixels_.data()}; }
    platform::Image Picture() const { return {width_, height_, pixels_}; }

private:
    std::uint32_t width_, height_;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace engine
