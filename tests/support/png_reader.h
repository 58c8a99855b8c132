// Reads the pictures the programs write.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <vector>

// The RGBA bytes of an 800 x 600 PNG, or empty when it cannot be read as one.
inline std::vector<std::uint8_t> ReadRgba(const std::string& path) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (image.width != 800 || image.height != 600 ||
        !png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        pixels.clear();
    png_image_free(&image);
    return pixels;
}

// Pixel (column, row) of the RGBA bytes of an 800 x 600 picture, as 0xRRGGBBAA.
inline std::uint32_t PixelAt(const std::vector<std::uint8_t>& rgba, int column, int row) {
    const std::uint8_t* p = &rgba[(static_cast<std::size_t>(row) * 800 + column) * 4];
    return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
