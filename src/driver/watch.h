// What the windowed program adds to its window once the script has ended: the
// S key, which saves the picture beside the script, and with --watch the
// replay of the drawing in the window, one segment (a turtle call that drew
// something) after another, with the turtle's marker over the picture.
//
// The replay's keys: Space pauses and resumes (at the end it starts over),
// + and - double and halve the speed, Right draws one more segment and
// pauses, Home starts over, End shows the finished picture. The title tells
// the progress: "Zarkel - 1,234 / 10,000". The canvas is written only when
// the frame to show changes, so a paused window draws nothing new.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/replay.h"
#include "engine/trace.h"
#include "graphics/window.h"
#include "platform/memory_display.h"

namespace watch {

// 1234567 as "1,234,567".
std::string GroupThousands(std::uint64_t number);
// "Zarkel - 1,234 / 10,000".
std::string ProgressTitle(std::uint64_t shown, std::uint64_t total);

// A speed level k replays 2^k segments a second. The slowest is level 0; the
// top level draws the whole drawing in one frame; a replay starts at the
// level nearest to the whole drawing in 10 seconds.
int TopSpeedLevel(std::uint64_t segments);
int StartSpeedLevel(std::uint64_t segments);

// Where S saves the picture of `script`: NAME.png (NAME: the script's file
// name without .lua) in the script's folder, or in the current folder when
// `inScriptFolder` is false; never the script itself: a NAME.png that is the
// script becomes NAME-picture.png.
std::filesystem::path PicturePath(const std::string& script, bool inScriptFolder);

// Writes the picture as the window shows it, in the script's folder when that
// is writable and otherwise in the current folder, and returns the line that
// tells the user where it went, or why it could not be saved.
std::string SavePicture(const std::string& script, const platform::PixelsView& picture);

class PictureWindow final : public WindowListener {
public:
    PictureWindow(std::string script, bool replay);

    // One call of the drawing trace, in order (the tracer's sink).
    void Record(const engine::TraceEvent& event);
    // Called once the script has ended, while the canvas is still locked:
    // keeps the finished picture for S, and for a replay puts its first frame
    // (the empty canvas) on the canvas and the progress into the title.
    void Prepare();

    void BeforeFrame() override;
    bool OnKey(std::uintptr_t key) override;

    std::uint64_t shown() const { return shown_; }
    std::uint64_t total() const { return segments_.size(); }
    bool paused() const { return paused_; }
    int speedLevel() const { return level_; }

private:
    struct Segment {
        std::int32_t column, row;        // the turtle after the call
        std::int32_t tipColumn, tipRow;  // and the tip of its marker's stroke
        std::size_t firstDraw;           // its draws run up to the next segment's first
    };

    void Seek(std::uint64_t segment);
    void ShowFrame();
    void WriteFrame(void* bits, std::int32_t pitchBytes);
    void DrawMarker(void* bits, std::int32_t pitchBytes, const Segment& segment) const;

    std::string script_;
    bool replay_;
    std::vector<std::uint32_t> picture_;  // the finished picture; empty if it could not be read
    std::uint32_t width_ = 0, height_ = 0;
    std::vector<Segment> segments_;
    std::vector<engine::TraceDraw> draws_;

    // Progress in thousandths of a segment, so that any speed adds whole units a millisecond.
    std::uint64_t progress_ = 0;
    std::uint64_t shown_ = 0;                // segments in the frame to show
    std::optional<std::uint64_t> onCanvas_;  // those in the frame on the canvas and in the title
    std::optional<engine::Replay> drawing_;
    std::uint64_t replayed_ = 0;  // segments drawn into drawing_
    engine::TraceEvent scratch_;  // one segment's draws, as Replay takes them
    bool paused_ = false;
    int level_ = 0;
    bool clockRunning_ = false;
    std::uint32_t lastTick_ = 0;
};

}  // namespace watch
