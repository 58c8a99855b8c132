#include "graphics/raster.h"

#include <algorithm>

#include "graphics/raster_walk.h"

namespace raster {
namespace {

// Products of two 33-bit quantities need more than 64 bits.
__extension__ typedef __int128 Wide;

Wide FloorDiv(Wide numerator, Wide divisor) {  // divisor > 0
    Wide quotient = numerator / divisor;
    if (numerator % divisor != 0 && numerator < 0) --quotient;
    return quotient;
}

Wide CeilDiv(Wide numerator, Wide divisor) { return -FloorDiv(-numerator, divisor); }

struct Interval {
    std::int64_t low, high;  // empty when low > high
};

// The step counts k for which start + k x direction (direction +1 or -1)
// lies in 0 .. size - 1.
Interval StepsOnCanvas(std::int64_t start, std::int64_t direction, std::int64_t size) {
    if (direction > 0) return {-start, size - 1 - start};
    return {start - (size - 1), start};
}

}  // namespace

// After k steps a line has taken q_k diagonal steps, and its error term is
// e_k = 2 minor (k + 1) - major - 2 major q_k. The term always stays in
// [2 minor - 2 major, 2 minor), which pins q_k down to
//   q_k = floor((2 minor k + major) / (2 major)),
// zero error terms taking the diagonal step included. So the walk can start
// at any step with its exact position and error term, and the steps whose
// pixel lies on the canvas form one range of k: the major coordinate moves by
// one every step, and q_k grows monotonically.
void ClipLineSpan(LineSpan& span, std::int32_t x0, std::int32_t y0, std::int64_t major,
                  std::int64_t minor, bool xMajor, std::uint32_t width, std::uint32_t height) {
    span.count = 0;
    span.clipped = true;  // at least one end is off the canvas
    if (major == 0) return;

    const Step straight = span.steps.straight;
    const Step diagonal = span.steps.diagonal;
    const Interval along =
        xMajor ? StepsOnCanvas(x0, diagonal.column, width) : StepsOnCanvas(y0, diagonal.row, height);
    const Interval across =
        xMajor ? StepsOnCanvas(y0, diagonal.row, height) : StepsOnCanvas(x0, diagonal.column, width);

    std::int64_t firstStep = std::max<std::int64_t>(0, along.low);
    std::int64_t lastStep = std::min(major, along.high);
    const std::int64_t fewestDiagonals = std::max<std::int64_t>(0, across.low);
    const std::int64_t mostDiagonals = std::min(minor, across.high);
    if (fewestDiagonals > mostDiagonals) return;
    if (minor > 0) {
        // q_k >= fewest  <=>  k >= major (2 fewest - 1) / (2 minor);
        // q_k <= most    <=>  k <  major (2 most + 1) / (2 minor).
        const Wide fromDiagonals = CeilDiv(Wide{major} * (2 * fewestDiagonals - 1), 2 * minor);
        const Wide toDiagonals = CeilDiv(Wide{major} * (2 * mostDiagonals + 1), 2 * minor) - 1;
        if (fromDiagonals > firstStep) firstStep = static_cast<std::int64_t>(fromDiagonals);
        if (toDiagonals < lastStep) lastStep = static_cast<std::int64_t>(toDiagonals);
    }
    if (firstStep > lastStep) return;

    const std::int64_t diagonals =
        static_cast<std::int64_t>(FloorDiv(Wide{2 * minor} * firstStep + major, 2 * major));
    const std::int64_t straights = firstStep - diagonals;
    span.error = static_cast<std::int64_t>(Wide{2 * minor} * (firstStep + 1) - major -
                                           Wide{2 * major} * diagonals);
    span.column = static_cast<std::int32_t>(x0 + straights * straight.column +
                                            diagonals * diagonal.column);
    span.row = static_cast<std::int32_t>(y0 + straights * straight.row + diagonals * diagonal.row);
    span.count = lastStep - firstStep + 1;
    span.clipped = firstStep > 0 || lastStep < major;
}

namespace {

std::uint64_t SquareRootFloor(std::uint64_t n) {
    std::uint64_t root = 0;
    for (int bit = 31; bit >= 0; --bit) {
        const std::uint64_t candidate = root | (std::uint64_t{1} << bit);
        if (candidate * candidate <= n) root = candidate;  // candidate < 2^32
    }
    return root;
}

// A circle pass with i = n ends with the decision value
//   d = (n + 1)^2 + j^2 - j - r^2,
// and decrements j when the midpoint (n + 1, j - 1/2) lies on or outside the
// circle of squared radius r^2 + 1/4. While i stays below j - 1 that keeps j
// at the largest value with (2j - 1)^2 <= 4 (r^2 - n^2); only the last pass
// can leave that rule, and it is computed from the one before it.
class CircleArc {
public:
    explicit CircleArc(std::int64_t radius) : r_(radius) {
        // The last pass n is the one after the largest i with i < j(i).
        std::int64_t running = 0, stopped = r_;  // i = 0 < j = r; i = r >= j(r) = 0
        while (stopped - running > 1) {
            const std::int64_t middle = running + (stopped - running) / 2;
            (middle < RowAfterRegular(middle) ? running : stopped) = middle;
        }
        lastPass_ = running + 1;
        const std::int64_t j = RowAfterRegular(lastPass_ - 1);
        lastRow_ = Decision(lastPass_ - 1, j) >= 0 ? j - 1 : j;
    }

    std::int64_t lastPass() const { return lastPass_; }

    // j after pass n (n in 1 .. lastPass), non-increasing in n.
    std::int64_t RowAfter(std::int64_t n) const {
        return n == lastPass_ ? lastRow_ : RowAfterRegular(n);
    }

    // The j and d that the passes before `first` leave.
    CircleRun RunFrom(std::int64_t first, std::int64_t last) const {
        CircleRun run;
        run.first = first;
        run.last = last;
        run.j = RowAfterRegular(first - 1);
        run.decision = Decision(first - 1, run.j);
        return run;
    }

private:
    std::int64_t RowAfterRegular(std::int64_t n) const {
        const std::uint64_t room = 4 * (static_cast<std::uint64_t>(r_ * r_) -
                                        static_cast<std::uint64_t>(n * n));  // < 2^64
        return static_cast<std::int64_t>((SquareRootFloor(room) + 1) / 2);
    }

    std::int64_t Decision(std::int64_t i, std::int64_t j) const {
        return static_cast<std::int64_t>(Wide{i + 1} * (i + 1) + Wide{j} * j - j - Wide{r_} * r_);
    }

    std::int64_t r_;
    std::int64_t lastPass_ = 0;
    std::int64_t lastRow_ = 0;
};

// The distances |column - centre| of the columns 0 .. size - 1.
Interval DistancesOnCanvas(std::int64_t centre, std::int64_t size) {
    if (centre < 0) return {-centre, size - 1 - centre};
    if (centre > size - 1) return {centre - (size - 1), centre};
    return {0, std::max(centre, size - 1 - centre)};
}

// The passes n in `passes` whose j lies in `rows`: one range, as j never grows.
Interval PassesWithRowIn(const CircleArc& arc, Interval passes, Interval rows) {
    std::int64_t low = passes.low, high = passes.high + 1;  // first n with j(n) <= rows.high
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (arc.RowAfter(middle) <= rows.high) high = middle; else low = middle + 1;
    }
    const std::int64_t first = low;
    low = passes.low - 1;  // last n with j(n) >= rows.low
    high = passes.high;
    while (low < high) {
        const std::int64_t middle = high - (high - low) / 2;
        if (arc.RowAfter(middle) >= rows.low) low = middle; else high = middle - 1;
    }
    return {first, low};
}

}  // namespace

// Pass n writes pixels at column offsets +-n with row offsets +-j(n), and at
// column offsets +-j(n) with row offsets +-n. One of them lands on the canvas
// only if n is a column distance and j(n) a row distance of the canvas, or
// the other way round; each condition holds for one range of passes, at most
// as long as the canvas is wide or high.
CircleRuns CircleRunsOnCanvas(std::int32_t radius, std::int32_t cx, std::int32_t cy,
                              std::uint32_t width, std::uint32_t height) {
    CircleRuns result;
    if (radius <= 0) return result;  // no pass
    const CircleArc arc(radius);
    const Interval allPasses{1, arc.lastPass()};
    const Interval columns = DistancesOnCanvas(cx, width);
    const Interval rows = DistancesOnCanvas(cy, height);
    auto within = [&](Interval distances) {
        return Interval{std::max(allPasses.low, distances.low),
                        std::min(allPasses.high, distances.high)};
    };

    Interval found[2] = {};
    int count = 0;
    for (Interval candidate : {PassesWithRowIn(arc, within(columns), rows),
                               PassesWithRowIn(arc, within(rows), columns)})
        if (candidate.low <= candidate.high) found[count++] = candidate;
    if (count == 2) {
        if (found[1].low < found[0].low) std::swap(found[0], found[1]);
        if (found[1].low <= found[0].high + 1) {
            found[0].high = std::max(found[0].high, found[1].high);
            count = 1;
        }
    }

    for (int n = 0; n < count; ++n) result.runs[n] = arc.RunFrom(found[n].low, found[n].high);
    result.count = count;
    return result;
}

}  // namespace raster

void DrawLine(zt2DManager& manager, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, std::uint32_t color) {
    if (!manager.locked) {
        manager.errorCode = ERR_NOT_LOCKED;
        return;
    }
    if (manager.drawListener) manager.drawListener->OnLine(x0, y0, x1, y1, color);
    // The walk hands over only pixels on the canvas, and the canvas stays
    // locked for the whole line, so PlotPixel's tests would pass for each of
    // them: the pixels are stored straight away. Local copies of the canvas
    // fields stay in registers, where the manager's would be reloaded after
    // every store.
    auto* const bits = static_cast<unsigned char*>(manager.lockedRect.bits);
    const std::ptrdiff_t pitch = manager.lockedRect.pitch;
    const bool clipped = raster::WalkLine(
        x0, y0, x1, y1, manager.width, manager.height,
        [bits, pitch, color](std::int32_t column, std::int32_t row) {
            reinterpret_cast<std::uint32_t*>(bits + row * pitch)[column] = color;
        });
    // The pixels the walk left out are refusals, and each records the same code.
    if (clipped) manager.errorCode = ERR_OUT_OF_CANVAS;
}

void DrawCircle(zt2DManager& manager, std::int32_t radius, std::int32_t cx, std::int32_t cy) {
    // Unlocked, every pixel of the circle would be refused with ERR_NOT_LOCKED.
    if (!manager.locked) {
        manager.errorCode = ERR_NOT_LOCKED;
        return;
    }
    if (manager.drawListener) manager.drawListener->OnCircle(radius, cx, cy, MARKER_COLOR);
    const bool clipped = raster::WalkCircle(
        radius, cx, cy, manager.width, manager.height,
        [&](std::int32_t column, std::int32_t row) {
            PlotPixel(manager, column, row, MARKER_COLOR);
        });
    // The pixels the walk left out are refusals, and each records the same code.
    if (clipped) manager.errorCode = ERR_OUT_OF_CANVAS;
}
