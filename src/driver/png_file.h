// Pictures as 8-bit RGBA PNG files: the engine's pictures written, reference pictures read.
#pragma once

#include <string>

#include "engine/engine.h"
#include "platform/memory_display.h"

enum class PngPixels {
    kShown,         // the colours the window shows: opaque, blended over black
    kCanvasValues,  // the canvas values themselves, alpha included
};

// On failure returns false with the reason in `error`; a regular file that
// could not be written whole is removed.
bool WritePng(const char* path, const engine::PictureView& picture, PngPixels pixels,
              std::string& error);

// A packed picture (A8R8G8B8 values) written whole.
bool WritePng(const char* path, const platform::Image& image, std::string& error);

// Reads any PNG file as A8R8G8B8 values; false with the reason in `error`.
bool ReadPng(const char* path, platform::Image& image, std::string& error);
