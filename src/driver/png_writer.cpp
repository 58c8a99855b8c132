#include "driver/png_writer.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

bool WritePng(const char* path, const void* pixels, std::int32_t pitch, std::uint32_t width,
              std::uint32_t height, std::string& error) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // After a failure a regular file holds only a broken picture and goes; a
    // device or a pipe named as the output is not ours to remove.
    struct stat info {};
    const bool regularFile = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    // An A8R8G8B8 word lies in memory as blue, green, red, alpha.
    image.format = PNG_FORMAT_BGRA;
    // A short script's whole run is dominated by compression at the default level.
    image.flags = PNG_IMAGE_FLAG_FAST;

    bool written = png_image_write_to_stdio(&image, file, 0, pixels, pitch, nullptr) != 0;
    if (!written) error = image.message;
    png_image_free(&image);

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
