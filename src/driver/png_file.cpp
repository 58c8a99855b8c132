#include "driver/png_file.h"

#include <png.h>

#include <array>
#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "driver/output_file.h"

namespace {

// An A8R8G8B8 word lies in memory as blue, green, red, alpha: libpng takes
// canvas rows as they are and swaps red and blue itself.
static_assert(std::endian::native == std::endian::little);

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// The colours of a picture of at most 256 of them, for a palette: a quarter
// of the bytes to compress, which makes the file about four times quicker
// to write. Turtle pictures rarely have more colours than that.
class Palette {
public:
    // False when the picture has more than 256 colours.
    bool Collect(const engine::PictureView& picture, PngPixels pixels) {
        pixels_ = pixels;
        for (std::uint32_t row = 0; row < picture.height; ++row)
            if (!Indices(picture.Row(row), picture.width, nullptr)) return false;
        return true;
    }

    // The palette indices of a row of canvas values (or just their colours
    // noted, with no `indices`); false past 256 colours.
    bool Indices(const std::uint32_t* values, std::uint32_t count, std::uint8_t* indices) {
        for (std::uint32_t column = 0; column < count; ++column) {
            const std::uint32_t value = values[column];
            if (!seen_ || value != lastValue_) {  // most pixels are like the one before
                const int index = IndexOf(pixels_ == PngPixels::kShown ? engine::ShownColor(value) : value);
                if (index < 0) return false;
                seen_ = true;
                lastValue_ = value;
                lastIndex_ = static_cast<std::uint8_t>(index);
            }
            if (indices) indices[column] = lastIndex_;
        }
        return true;
    }

    const std::vector<std::uint32_t>& colors() const { return colors_; }

private:
    static constexpr std::size_t kSlots = 1024;  // a hash table that is never full

    int IndexOf(std::uint32_t color) {
        std::size_t slot = (color * 2654435761u) >> 22;
        while (slots_[slot] >= 0 && keys_[slot] != color) slot = (slot + 1) % kSlots;
        if (slots_[slot] < 0) {
            if (colors_.size() == 256) return -1;
            keys_[slot] = color;
            slots_[slot] = static_cast<std::int16_t>(colors_.size());
            colors_.push_back(color);
        }
        return slots_[slot];
    }

    PngPixels pixels_ = PngPixels::kShown;
    std::vector<std::uint32_t> colors_;  // A8R8G8B8, in the order they first appear
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<std::int16_t, kSlots> slots_ = MakeEmpty();
    bool seen_ = false;
    std::uint32_t lastValue_ = 0;
    std::uint8_t lastIndex_ = 0;

    static std::array<std::int16_t, kSlots> MakeEmpty() {
        std::array<std::int16_t, kSlots> empty;
        empty.fill(-1);
        return empty;
    }
};

// The rows go out one at a time, as palette indices or straight from the
// canvas; nothing canvas-sized is copied for a picture of many colours. Only
// plain values live across the setjmp.
bool Encode(std::FILE* file, const engine::PictureView& picture, PngPixels pixels,
            Palette* indexed, std::uint32_t* rowBuffer, std::string& error) {
    png_structp png =
        png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, IgnorePngWarning);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    if (info == nullptr) png_error(png, "out of memory");
    png_init_io(png, file);
    png_set_IHDR(png, info, picture.width, picture.height, 8,
                 indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (indexed) {
        png_color palette[256];
        png_byte alphas[256];
        bool opaque = true;
        const int count = static_cast<int>(indexed->colors().size());
        for (int i = 0; i < count; ++i) {
            const std::uint32_t color = indexed->colors()[static_cast<std::size_t>(i)];
            palette[i] = {static_cast<png_byte>(color >> 16), static_cast<png_byte>(color >> 8),
                          static_cast<png_byte>(color)};
            alphas[i] = static_cast<png_byte>(color >> 24);
            opaque = opaque && alphas[i] == 0xFF;
        }
        png_set_PLTE(png, info, palette, count);
        if (!opaque) png_set_tRNS(png, info, alphas, count, nullptr);
    }
    // Pictures are mostly runs of one colour, which the quickest settings
    // (rows unfiltered, the fastest compression) keep small too.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_compression_mem_level(png, 1);
    png_set_compression_window_bits(png, 11);
    png_write_info(png, info);
    if (!indexed) png_set_bgr(png);
    for (std::uint32_t row = 0; row < picture.height; ++row) {
        if (indexed) {
            auto* indices = reinterpret_cast<std::uint8_t*>(rowBuffer);
            indexed->Indices(picture.Row(row), picture.width, indices);
            png_write_row(png, indices);
            continue;
        }
        const std::uint32_t* values = picture.Row(row);
        if (pixels == PngPixels::kShown) {
            for (std::uint32_t column = 0; column < picture.width; ++column)
                rowBuffer[column] = engine::ShownColor(values[column]);
            values = rowBuffer;
        }
        png_write_row(png, reinterpret_cast<png_const_bytep>(values));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

bool WritePng(const char* path, const engine::PictureView& picture, PngPixels pixels,
              std::string& error) {
    return WriteOutputFile(
        path,
        [&](std::FILE* file, std::string& reason) {
            std::vector<std::uint32_t> rowBuffer(picture.width);
            Palette palette;
            const bool fewColors = palette.Collect(picture, pixels);
            return Encode(file, picture, pixels, fewColors ? &palette : nullptr, rowBuffer.data(),
                          reason);
        },
        error);
}

bool WritePng(const char* path, const platform::Image& image, std::string& error) {
    const platform::PixelsView view{image.width, image.height, image.width, image.pixels.data()};
    return WritePng(path, view, PngPixels::kCanvasValues, error);
}

bool ReadPng(const char* path, platform::Image& image, std::string& error) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path)) {
        error = png.message;
        return false;
    }
    constexpr std::uint32_t kLargest = 16384;  // far more than any picture of ours
    if (png.width > kLargest || png.height > kLargest) {
        png_image_free(&png);
        error = "the picture is too large";
        return false;
    }
    png.format = PNG_FORMAT_BGRA;  // as A8R8G8B8 words lie in memory
    image.width = png.width;
    image.height = png.height;
    image.pixels.assign(std::size_t{png.width} * png.height, 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}
