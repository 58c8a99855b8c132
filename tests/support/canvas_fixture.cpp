/*
 * Stands in for a display by pointing a zt2DManager's locked canvas at a plain buffer of 32-bit
 * words with 800 by 600 pixels and rows pitch bytes apart. Each row's words beyond column 800 are
 * filled with a fixed pattern, so that any write past the row end shows up in PaddingUntouched.
 */
#include "support/canvas_fixture.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr std::uint32_t kPaddingPattern = 0xA5A5A5A5;
}

// Rows hold pitch / 4 words; with the default pitch of 3296 bytes that is 824 words, 24 of them
// padding.
CanvasFixture::CanvasFixture(std::int32_t pitch)
    : pitch_(pitch), storage_(static_cast<std::size_t>(pitch / 4) * 600, 0) {
    for (std::size_t row = 0; row < 600; ++row)
        for (std::size_t word = 800; word < static_cast<std::size_t>(pitch / 4); ++word)
            storage_[row * (pitch / 4) + word] = kPaddingPattern;
    // The provider is cleared before the manager is built, so it finds no display system;
    // errorCode is then reset to 0.
    platform::SetDisplayProvider(nullptr);
    manager_ = new zt2DManager(nullptr);  // no display system: records ERR_NO_D3D
    manager_->errorCode = 0;
    manager_->locked = true;
    // Drawing goes straight into storage_, rows pitch_ bytes apart, because the manager already
    // counts as locked.
    manager_->lockedRect = {pitch_, storage_.data()};
}

CanvasFixture::~CanvasFixture() { delete manager_; }

std::uint32_t CanvasFixture::Pixel(std::int32_t column, std::int32_t row) const {
    return storage_[static_cast<std::size_t>(row) * (pitch_ / 4) + column];
}

std::vector<std::string> CanvasFixture::WrittenPixels() const {
    std::vector<std::string> written;
    for (std::int32_t row = 0; row < 600; ++row)
        for (std::int32_t column = 0; column < 800; ++column)
            if (std::uint32_t value = Pixel(column, row)) {
                char text[48];
                std::snprintf(text, sizeof text, "(%d, %d)=%08X", column, row, value);
                written.emplace_back(text);
            }
    return written;
}

bool CanvasFixture::PaddingUntouched() const {
    for (std::size_t row = 0; row < 600; ++row)
        for (std::size_t word = 800; word < static_cast<std::size_t>(pitch_ / 4); ++word)
            if (storage_[row * (pitch_ / 4) + word] != kPaddingPattern) return false;
    return true;
}
