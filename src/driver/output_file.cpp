/*
 * Writes an output file through a caller's writer, turning a failure to write, flush or close into
 * false with a strerror reason, and removing a partly written regular file. The bytes overload
 * wraps fwrite as such a writer.
 */
#include "driver/output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

bool WriteOutputFile(const char* path, const std::function<bool(std::FILE*, std::string&)>& write,
                     std::string& error) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    struct stat info {};
    // Checked before writing, so that on failure only a regular file is ever removed.
    const bool regularFile = fstat(fileno(file), &info) == 0 && S_ISREG(info.st_mode);
    bool written = write(file, error);
    // A full disk may only show when the buffered rest reaches it.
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

bool WriteOutputFile(const char* path, std::string_view bytes, std::string& error) {
    return WriteOutputFile(
        path,
        [bytes](std::FILE* file, std::string& reason) {
            // A short fwrite count is a failure, with errno as the reason.
            if (std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
            reason = std::strerror(errno);
            return false;
        },
        error);
}
