/*
 * Compares pictures exactly and finds where two drawings part. ComparePictures counts differing
 * pixels and their bounding box, DiffPicture colours each pixel by how the two pictures disagree,
 * and PackedPicture copies a view into an owned Image. FindParting replays both traces in step,
 * pairing only the calls that drew, and keeps a per-pixel "differs" flag and a count. After each
 * pair it rechecks only the pixels that pair wrote, so each step costs what it drew, not the whole
 * canvas.
 */
#include "engine/compare.h"

#include <algorithm>

#include "engine/engine.h"
#include "engine/replay.h"

namespace engine {

Comparison ComparePictures(const platform::Image& got, const platform::Image& want) {
    Comparison result;
    // Pictures of different sizes are not scanned: the result has sameSize false and differing 0.
    if (got.width != want.width || got.height != want.height) {
        result.sameSize = false;
        return result;
    }
    for (std::uint32_t row = 0; row < got.height; ++row) {
        for (std::uint32_t column = 0; column < got.width; ++column) {
            if (got.Pixel(column, row) == want.Pixel(column, row)) continue;
            const auto x = static_cast<std::int32_t>(column), y = static_cast<std::int32_t>(row);
            // The first differing pixel starts the box, so a default 0 never widens it.
            if (result.differing == 0) {
                result.left = result.right = x;
                result.top = result.bottom = y;
            }
            result.left = std::min(result.left, x);
            result.right = std::max(result.right, x);
            // Rows are scanned in ascending order, so the latest differing row is the bottom, and
            // top keeps the first pixel's row.
            result.bottom = y;
            ++result.differing;
        }
    }
    return result;
}

platform::Image DiffPicture(const platform::Image& got, const platform::Image& want,
                            std::uint32_t background) {
    platform::Image diff{got.width, got.height, {}};
    diff.pixels.resize(got.pixels.size());
    // Stops at the shorter pixel list; any pixels beyond it stay 0.
    for (std::size_t i = 0; i < got.pixels.size() && i < want.pixels.size(); ++i) {
        // A match is dimmed per channel: for shown 0xFF8040C0, the shift and mask give 0x201030,
        // and the mask keeps bits from leaking into the next channel.
        const std::uint32_t mine = got.pixels[i], theirs = want.pixels[i];
        if (mine == theirs)
            diff.pixels[i] = 0xFF000000 | (ShownColor(mine) >> 2 & 0x003F3F3F);
        else if (mine == background)
            diff.pixels[i] = kDiffOnlyReference;
        else if (theirs == background)
            diff.pixels[i] = kDiffOnlyScript;
        else
            diff.pixels[i] = kDiffOtherColor;
    }
    return diff;
}

platform::Image PackedPicture(const platform::PixelsView& picture, bool shown) {
    platform::Image image{picture.width, picture.height, {}};
    // Widened to size_t before multiplying, so width times height cannot wrap in 32 bits.
    image.pixels.reserve(std::size_t{picture.width} * picture.height);
    for (std::uint32_t row = 0; row < picture.height; ++row)
        for (std::uint32_t column = 0; column < picture.width; ++column)
            image.pixels.push_back(shown ? ShownColor(picture.Pixel(column, row))
                                         : picture.Pixel(column, row));
    return image;
}

namespace {

// Events that drew nothing are skipped, so the n-th drawing calls of both traces pair up.
std::vector<std::size_t> DrawingCalls(const std::vector<TraceEvent>& events) {
    std::vector<std::size_t> calls;
    for (std::size_t i = 0; i < events.size(); ++i)
        if (!events[i].draws.empty()) calls.push_back(i);
    return calls;
}

}  // namespace

platform::Image DrawnAgain(const std::vector<TraceEvent>& events, std::uint32_t width,
                           std::uint32_t height) {
    Replay replay(width, height);
    for (const TraceEvent& event : events) replay.Draw(event);
    return replay.Picture();
}

// Both drawings are made again call by call; after each pair only the pixels
// that the pair wrote can have changed whether the pictures differ there.
Parting FindParting(const std::vector<TraceEvent>& got, const std::vector<TraceEvent>& want,
                    std::uint32_t width, std::uint32_t height) {
    const std::vector<std::size_t> gotCalls = DrawingCalls(got), wantCalls = DrawingCalls(want);
    Replay mine(width, height), theirs(width, height);
    std::vector<bool> differs(std::size_t{width} * height, false);
    std::uint64_t differing = 0;
    std::vector<std::size_t> touched;
    auto note = [&touched](std::size_t index) { touched.push_back(index); };

    Parting parting;
    for (std::size_t n = 0; n < std::max(gotCalls.size(), wantCalls.size()); ++n) {
        touched.clear();
        if (n < gotCalls.size()) mine.Draw(got[gotCalls[n]], note);
        if (n < wantCalls.size()) theirs.Draw(want[wantCalls[n]], note);
        // A pixel written twice in one step is checked again, but the updated flag makes the
        // second check a no-op.
        for (std::size_t index : touched) {
            const bool now = mine[index] != theirs[index];
            if (now == differs[index]) continue;
            differs[index] = now;
            if (now)
                ++differing;
            else
                --differing;
        }
        // If one trace has 3 drawing calls and the other 5, steps 4 and 5 draw only on one side. A
        // first difference there reports kNone for the shorter side. If no step leaves a
        // difference, found stays false.
        if (differing > 0) {
            parting.found = true;
            parting.got = n < gotCalls.size() ? gotCalls[n] : Parting::kNone;
            parting.want = n < wantCalls.size() ? wantCalls[n] : Parting::kNone;
            return parting;
        }
    }
    return parting;
}

}  // namespace engine
