// An output file is written whole or not at all.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

// Opens `path` for writing and hands the file to `write`, which returns
// false with the reason in `error`; a failure to flush or close the file is
// one too. After a failure a regular file, which holds only part of what was
// meant, is removed; a device or a pipe named as the output is not ours to
// remove.
bool WriteOutputFile(const char* path, const std::function<bool(std::FILE*, std::string&)>& write,
                     std::string& error);

// The bytes as the whole file.
bool WriteOutputFile(const char* path, std::string_view bytes, std::string& error);
