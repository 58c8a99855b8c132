/*
 * Adds the S key and the replay to the picture window. Record turns each trace call that drew into
 * a Segment that points into one flat draws_ list. Prepare is called once, with the canvas locked:
 * it copies the finished picture and puts the replay's first frame up. Each BeforeFrame moves
 * progress_ on by the elapsed time at the speed level, and ShowFrame writes the canvas only when
 * shown_ has changed. WriteFrame replays draws into drawing_ step by step, and OnKey changes
 * pause, speed and position through Seek.
 */
#include "driver/watch.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>
#include <system_error>

#include "driver/png_file.h"
#include "graphics/manager.h"
#include "graphics/raster.h"
#include "graphics/raster_walk.h"
#include "graphics/window.h"
#include "platform/window_system.h"
#include "turtle/turtle.h"

namespace watch {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Zarkel";
constexpr double kSecondsForAWholeDrawing = 10.0;
// The top speed draws the whole drawing in a frame of 16 ms or more.
constexpr std::uint64_t kFramesPerSecondAtMost = 64;
// A longer gap between two frames (the program was stopped, the machine
// busy) moves the replay on by this much only.
constexpr std::uint32_t kLongestStepMs = 250;
// Each elapsed millisecond adds 2^level units to progress_, so with 1000 units a segment, level k
// replays 2^k segments a second.
constexpr std::uint64_t kUnitsPerSegment = 1000;


// The pitch is in bytes and may be wider than width * 4, so a row is found by its byte offset
// before the cast.
std::uint32_t* RowOf(void* bits, std::int32_t pitchBytes, std::uint32_t row) {
    return reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(bits) +
                                            static_cast<std::ptrdiff_t>(row) * pitchBytes);
}

}  // namespace

std::string GroupThousands(std::uint64_t number) {
    const std::string digits = std::to_string(number);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits from it to the end:
        // for "1234567" (size 7) that is i = 1 and i = 4, giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

std::string ProgressTitle(std::uint64_t shown, std::uint64_t total) {
    std::string title = kTitle;
    title += " - ";
    title += GroupThousands(shown);
    title += " / ";
    title += GroupThousands(total);
    return title;
}

int TopSpeedLevel(std::uint64_t segments) {
    int level = 0;
    while ((std::uint64_t{1} << level) < segments * kFramesPerSecondAtMost) ++level;
    return level;
}

int StartSpeedLevel(std::uint64_t segments) {
    const double perSecond = static_cast<double>(segments) / kSecondsForAWholeDrawing;
    // Example: 10000 segments make 1000 a second, log2 is about 9.97 and rounds to 10, under the
    // top level of 20. Ten segments or fewer give level 0.
    const long nearest = perSecond > 1.0 ? std::lround(std::log2(perSecond)) : 0;
    return static_cast<int>(std::min<long>(nearest, TopSpeedLevel(segments)));
}

fs::path PicturePath(const std::string& script, bool inScriptFolder) {
    const fs::path scriptPath(script);
    std::string name = scriptPath.filename().string();
    // A file named just ".lua" keeps its name, so NAME is never empty.
    if (name.size() > 4 && name.ends_with(".lua")) name.resize(name.size() - 4);
    const fs::path folder = inScriptFolder ? scriptPath.parent_path() : fs::path();
    fs::path picture = folder / (name + ".png");
    std::error_code notThere;
    // With the error_code overload, a picture that does not exist yet counts as not equivalent, so
    // only an existing file that is the script itself causes the renaming.
    if (fs::equivalent(picture, scriptPath, notThere)) picture = folder / (name + "-picture.png");
    return picture;
}

std::string SavePicture(const std::string& script, const platform::PixelsView& picture) {
    if (picture.empty()) return "* There is no picture to save.\n";
    fs::path folder = fs::path(script).parent_path();
    // A bare file name has an empty parent, and access needs a real folder to test.
    if (folder.empty()) folder = ".";
    const bool inScriptFolder = access(folder.c_str(), W_OK) == 0;
    fs::path path = PicturePath(script, inScriptFolder);
    std::string error;
    bool saved = WritePng(path.c_str(), picture, PngPixels::kShown, error);
    if (!saved && inScriptFolder) {
        // The folder lets us in, and still the file cannot be written there.
        const fs::path here = PicturePath(script, false);
        std::error_code notThere;
        // The current folder is tried only when it is not found to be the folder that just failed,
        // so the same write is not attempted twice.
        if (!fs::equivalent(fs::absolute(here, notThere).parent_path(),
                            fs::absolute(path, notThere).parent_path(), notThere)) {
            path = here;
            saved = WritePng(path.c_str(), picture, PngPixels::kShown, error);
        }
    }
    std::error_code noCurrentFolder;
    // The line shows the absolute, normalised path, or the path as it stands when the current
    // folder cannot be found.
    const fs::path whole = fs::absolute(path, noCurrentFolder).lexically_normal();
    const std::string where = noCurrentFolder ? path.string() : whole.string();
    if (saved) return "* Picture saved to " + where + "\n";
    std::string line = "* The picture could not be saved to ";
    line += where;
    line += ": ";
    line += error;
    line += "\n";
    return line;
}

PictureWindow::PictureWindow(std::string script, bool replay)
    : script_(std::move(script)), replay_(replay) {}

// At most engine::kTraceLimit segments are replayed; the last frame is always
// the whole picture.
void PictureWindow::Record(const engine::TraceEvent& event) {
    // Calls that drew nothing make no segment. Each segment's firstDraw is the size of draws_
    // before its draws are appended, so segment i owns the draws from its firstDraw up to the next
    // segment's firstDraw.
    if (!replay_ || event.draws.empty() || segments_.size() >= engine::kTraceLimit) return;
    segments_.push_back(
        {event.toColumn, event.toRow, event.tipColumn, event.tipRow, draws_.size()});
    draws_.insert(draws_.end(), event.draws.begin(), event.draws.end());
}

void PictureWindow::Prepare() {
    zt2DManager* manager = g_manager;
    // Without a locked canvas, picture_ stays empty, which is what S then sees.
    if (manager == nullptr || !manager->locked) {
        replay_ = false;  // there is no picture to go by
        return;
    }
    width_ = manager->width;
    height_ = manager->height;
    picture_.resize(std::size_t{width_} * height_);
    for (std::uint32_t row = 0; row < height_; ++row) {
        std::memcpy(picture_.data() + std::size_t{row} * width_,
                    RowOf(manager->lockedRect.bits, manager->lockedRect.pitch, row),
                    std::size_t{width_} * 4);
    }
    if (!replay_) return;

    drawing_.emplace(width_, height_);
    // After Seek(0) the frame is the empty Replay canvas; with no segments at all, shown_ >=
    // total() holds and the finished picture is written instead. Setting onCanvas_ afterwards
    // keeps ShowFrame from writing this frame again.
    level_ = StartSpeedLevel(total());
    Seek(0);
    WriteFrame(manager->lockedRect.bits, manager->lockedRect.pitch);
    onCanvas_ = shown_;
    platform::CurrentWindowSystem().SetWindowText(g_window, ProgressTitle(shown_, total()).c_str());
}

void PictureWindow::BeforeFrame() {
    if (!replay_) return;
    const std::uint32_t now = platform::CurrentWindowSystem().GetTickCount();
    // The clock starts on the first frame, so the time spent before the window showed does not
    // count as elapsed.
    if (!clockRunning_) {
        clockRunning_ = true;
        lastTick_ = now;
    }
    // Unsigned subtraction gives the right gap even when the 32-bit tick count wraps; the cap
    // stops a stall from jumping the replay ahead.
    const std::uint32_t elapsed = std::min(now - lastTick_, kLongestStepMs);  // wraps as ticks do
    lastTick_ = now;
    const std::uint64_t end = total() * kUnitsPerSegment;
    if (!paused_ && progress_ < end) {
        // Example: at level 10, a 16 ms frame adds 1024 * 16 = 16384 units, which is 16 whole
        // segments.
        progress_ = std::min(end, progress_ + (std::uint64_t{1} << level_) * elapsed);
        shown_ = progress_ / kUnitsPerSegment;
    }
    ShowFrame();
}

bool PictureWindow::OnKey(std::uintptr_t key) {
    if (key == platform::kKeyS) {
        const platform::PixelsView picture{width_, height_, width_,
                                           picture_.empty() ? nullptr : picture_.data()};
        std::cout << SavePicture(script_, picture);
        std::cout.flush();
        return true;
    }
    if (!replay_) return false;
    switch (key) {
        case platform::kKeySpace:
            // At the end, Space starts over and plays instead of toggling pause.
            if (shown_ >= total()) {
                Seek(0);
                paused_ = false;
            } else {
                paused_ = !paused_;
            }
            return true;
        case platform::kKeyPlus:
        case platform::kKeyAdd:
            level_ = std::min(level_ + 1, TopSpeedLevel(total()));
            return true;
        case platform::kKeyMinus:
        case platform::kKeySubtract:
            level_ = std::max(level_ - 1, 0);
            return true;
        case platform::kKeyRight:
            // Right pauses first, so the one-segment step is not followed at once by timed
            // progress.
            paused_ = true;
            Seek(std::min(shown_ + 1, total()));
            return true;
        case platform::kKeyHome:
            Seek(0);
            return true;
        case platform::kKeyEnd:
            Seek(total());
            return true;
        default:
            return false;
    }
}

// Seeking drops any fraction of a segment, so timed progress resumes from the segment's start.
void PictureWindow::Seek(std::uint64_t segment) {
    shown_ = segment;
    progress_ = segment * kUnitsPerSegment;
}

// Only a frame that differs from the one on the canvas is written.
void PictureWindow::ShowFrame() {
    // Before Prepare, onCanvas_ holds no value, so it differs from every shown_.
    if (onCanvas_ == shown_) return;
    LockCanvas();
    zt2DManager* manager = g_manager;
    if (manager == nullptr || !manager->locked) return;  // tried again before the next frame
    WriteFrame(manager->lockedRect.bits, manager->lockedRect.pitch);
    UnlockCanvas();
    onCanvas_ = shown_;
    platform::CurrentWindowSystem().SetWindowText(g_window, ProgressTitle(shown_, total()).c_str());
}

// The drawing up to the segment shown, with the marker over it; once the
// whole drawing is shown, the finished picture itself.
void PictureWindow::WriteFrame(void* bits, std::int32_t pitchBytes) {
    const bool finished = shown_ >= total();
    const std::uint32_t* source = picture_.data();
    if (!finished) {
        // Drawn segments cannot be taken back, so going backwards clears drawing_ and replays from
        // the start; going forwards draws only the new segments.
        if (replayed_ > shown_) {
            drawing_->Clear();
            replayed_ = 0;
        }
        for (; replayed_ < shown_; ++replayed_) {
            const std::size_t first = segments_[replayed_].firstDraw;
            // The last segment's draws run to the end of draws_.
            const std::size_t last =
                replayed_ + 1 < segments_.size() ? segments_[replayed_ + 1].firstDraw : draws_.size();
            scratch_.draws.assign(draws_.begin() + static_cast<std::ptrdiff_t>(first),
                                  draws_.begin() + static_cast<std::ptrdiff_t>(last));
            drawing_->Draw(scratch_);
        }
        source = drawing_->View().pixels;
    }
    for (std::uint32_t row = 0; row < height_; ++row) {
        std::memcpy(RowOf(bits, pitchBytes, row), source + std::size_t{row} * width_,
                    std::size_t{width_} * 4);
    }
    // The marker is drawn on the canvas only, not into drawing_, so the next frame carries no old
    // marker; it sits where the turtle was after the last segment shown.
    if (!finished && shown_ > 0) DrawMarker(bits, pitchBytes, segments_[shown_ - 1]);
}

// Circle, stroke along the heading, circle at the stroke's tip, as the turtle stamps it.
void PictureWindow::DrawMarker(void* bits, std::int32_t pitchBytes, const Segment& segment) const {
    auto plot = [&](std::int32_t column, std::int32_t row) {
        RowOf(bits, pitchBytes, static_cast<std::uint32_t>(row))[column] = MARKER_COLOR;
    };
    raster::WalkCircle(ztTurtle::kMarkerRadius, segment.column, segment.row, width_, height_, plot);
    raster::WalkLine(segment.column, segment.row, segment.tipColumn, segment.tipRow, width_,
                     height_, plot);
    raster::WalkCircle(ztTurtle::kMarkerTipRadius, segment.tipColumn, segment.tipRow, width_,
                       height_, plot);
}

}  // namespace watch
