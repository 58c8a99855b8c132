// Writes 32-bit A8R8G8B8 pixels as an 8-bit RGBA PNG file.
#pragma once

#include <cstdint>
#include <string>

// `pixels` addresses pixel (0, 0); `pitch` is the distance in bytes from one
// row to the next. On failure returns false with the reason in `error`.
bool WritePng(const char* path, const void* pixels, std::int32_t pitch, std::uint32_t width,
              std::uint32_t height, std::string& error);
