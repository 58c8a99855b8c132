#include "driver/png_file.h"

#include <png.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// An A8R8G8B8 word lies in memory as blue, green, red, alpha: libpng takes
// canvas rows as they are and swaps red and blue itself.
static_assert(std::endian::native == std::endian::little);

[[noreturn]] void OnPngError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void IgnorePngWarning(png_structp, png_const_charp) {}

// The rows go out one at a time, straight from the canvas; nothing
// canvas-sized is copied. Only plain values live across the setjmp.
bool Encode(std::FILE* file, const engine::PictureView& picture, PngPixels pixels,
            std::uint32_t* rowBuffer, std::string& error) {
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
    png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Pictures are mostly runs of one colour, which the quickest settings
    // (rows unfiltered, the fastest compression) keep small too.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_write_info(png, info);
    png_set_bgr(png);
    for (std::uint32_t row = 0; row < picture.height; ++row) {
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
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // After a failure a regular file holds only a broken picture and goes; a
    // device or a pipe named as the output is not ours to remove.
    struct stat info {};
    const bool regularFile = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);

    std::vector<std::uint32_t> rowBuffer(picture.width);
    bool written = Encode(file, picture, pixels, rowBuffer.data(), error);
    // A full disk may only show when the buffered data reaches it.
    if (std::fflush(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (std::fclose(file) != 0 && written) {
        error = std::strerror(errno);
        written = false;
    }
    if (!written && regularFile) std::remove(path);
    return written;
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
