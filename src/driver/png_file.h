// Writes a picture of the engine as an 8-bit RGBA PNG file.
#pragma once

#include <string>

#include "engine/engine.h"

enum class PngPixels {
    kShown,         // the colours the window shows: opaque, blended over black
    kCanvasValues,  // the canvas values themselves, alpha included
};

// On failure returns false with the reason in `error`; a regular file that
// could not be written whole is removed.
bool WritePng(const char* path, const engine::PictureView& picture, PngPixels pixels,
              std::string& error);
