// Exact comparison of pictures, and of drawings: which pixels differ, a
// picture that shows them, and the first drawing call after which two
// scripts' pictures part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/trace.h"
#include "platform/memory_display.h"

namespace engine {

struct Comparison {
    bool sameSize = true;
    std::uint64_t differing = 0;  // pixels
    // The smallest box holding them, edges included; meaningful when differing > 0.
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;

    bool equal() const { return sameSize && differing == 0; }
};

Comparison ComparePictures(const platform::Image& got, const platform::Image& want);

// The colours of a diff picture.
inline constexpr std::uint32_t kDiffOnlyReference = 0xFFFF4040;  // the reference has it, the script not
inline constexpr std::uint32_t kDiffOnlyScript = 0xFF40FF40;     // the script drew it, the reference not
inline constexpr std::uint32_t kDiffOtherColor = 0xFFFFD000;     // both, in different colours

// Matching pixels dimmed to a quarter, the others in the colours above. A
// pixel counts as not drawn when it has the value `background` (black as the
// window shows it, or 0 among canvas values). Both pictures have one size.
platform::Image DiffPicture(const platform::Image& got, const platform::Image& want,
                            std::uint32_t background);

// The pixels of a picture in the window's colours (blended over black), or
// as the canvas holds them.
platform::Image PackedPicture(const platform::PixelsView& picture, bool shown);

// The canvas values of a drawing made again from its trace alone, on a
// canvas of the given size: the same pixels as the run that took the trace.
platform::Image DrawnAgain(const std::vector<TraceEvent>& events, std::uint32_t width,
                           std::uint32_t height);

// Where two drawings part: the first pair of drawing calls (the n-th call
// that drew something in each, n = 1, 2, ...) after which the pictures
// differ. An index is `kNone` when that drawing had no n-th drawing call.
struct Parting {
    bool found = false;
    std::size_t got = kNone, want = kNone;  // indices into the event lists
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
};

Parting FindParting(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want,
                    std::uint32_t width, std::uint32_t height);

}  // namespace engine
