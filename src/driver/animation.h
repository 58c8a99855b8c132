// The drawing as it is made, as an animated picture: a lossless animated
// WebP that learners can watch in a browser or an image viewer.
//
// The frames come from the drawing trace. With D drawing calls (the calls
// that drew something) and an animation of N seconds, there are
// F = min(D, 60 N) frames, at least one. Frame k (k = 1 ... F) is the picture
// after the first floor(k D / F) drawing calls, in the colours the window
// shows (opaque, over black); the frames follow one another evenly over the
// N seconds, frame 1 at the start and frame F, the whole drawing, at N
// seconds, where it stays for 2 seconds before the animation starts again.
// A frame that shows nothing new lengthens the one before it. A drawing with
// no drawing calls, or that fits in a single frame, is one still picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/trace.h"

// How long the finished drawing stays at the end of the animation.
inline constexpr int kAnimationHoldMilliseconds = 2000;
// The most frames a second while the drawing is made.
inline constexpr double kAnimationFramesPerSecond = 60.0;

// Writes the drawing of `events` (a run's whole trace) as a lossless animated
// WebP, `seconds` long, ending on the whole drawing held for 2 s. `width` and
// `height` are the canvas size. False with the reason in `error`; a regular
// file that could not be written whole is removed.
bool WriteAnimation(const std::string& path, const std::vector<engine::TraceEvent>& events,
                    std::uint32_t width, std::uint32_t height, double seconds, std::string& error);

