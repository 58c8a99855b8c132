// The drawing as an animated picture (being built).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/trace.h"

// Writes the drawing of `events` (a run's whole trace) as a lossless animated
// WebP, `seconds` long, ending on the whole drawing held for 2 s. `width` and
// `height` are the canvas size. False with the reason in `error`.
bool WriteAnimation(const std::string& path, const std::vector<engine::TraceEvent>& events,
                    std::uint32_t width, std::uint32_t height, double seconds, std::string& error);
