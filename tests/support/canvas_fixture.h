// A canvas manager whose locked canvas is a plain buffer with a chosen pitch,
// for tests of everything that draws. No display provider is involved.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "graphics/manager.h"

class CanvasFixture {
public:
    // The pitch is in bytes and at least 4 x 800; the default leaves padding
    // at the end of each row, so that pitch mistakes show.
    explicit CanvasFixture(std::int32_t pitch = 800 * 4 + 96);
    ~CanvasFixture();

    zt2DManager& manager() { return *manager_; }
    std::uint32_t Pixel(std::int32_t column, std::int32_t row) const;
    // Pixels whose value is not 0, in row-major order, as "(column, row)=AARRGGBB".
    std::vector<std::string> WrittenPixels() const;
    // True when no byte beyond the 4 x 800 bytes of any row has changed.
    bool PaddingUntouched() const;

    std::int32_t pitch() const { return pitch_; }

private:
    std::int32_t pitch_;
    std::vector<std::uint32_t> storage_;
    zt2DManager* manager_;
};
