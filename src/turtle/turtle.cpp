/*
 * Keeps a turtle's position, heading and pen, and draws its moves onto the manager's raster.
 * Turtle coordinates put the origin at the canvas centre with y pointing up, so each drawing call
 * maps them through half of g_canvasWidth and g_canvasHeight, which must be set before a turtle
 * draws. Heading is kept in radians and reported in degrees.
 */
#include "turtle/turtle.h"

#include <cmath>
#include <limits>

#include "common/convert.h"
#include "graphics/raster.h"

ztTurtle* g_turtle = nullptr;
std::int32_t g_canvasWidth = 0;
std::int32_t g_canvasHeight = 0;

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kRadiansToDegrees = 57.29577951308232;
constexpr double kFullTurn = 6.283185307179586;
constexpr double kSnapToZero = 0.00001;
constexpr double kMarkerLength = 10.0;

// The shift rounds the half size down: a width of 641 gives 320.
double HalfWidth() { return static_cast<double>(g_canvasWidth >> 1); }
double HalfHeight() { return static_cast<double>(g_canvasHeight >> 1); }

std::int32_t ColumnOf(double x) { return TruncateToInt32(HalfWidth() + x); }
// Rows grow downward, so y is subtracted: with a height of 480, y = 10 gives row 230.
std::int32_t RowOf(double y) { return TruncateToInt32(HalfHeight() - y); }

// Whole turtle coordinates map in integer arithmetic; a sum beyond 32 bits
// becomes the minimum, the same as a truncation out of range.
std::int32_t ToInt32OrMinimum(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(value);
}

double SnapToZero(double heading) { return std::fabs(heading) < kSnapToZero ? 0.0 : heading; }

}  // namespace

ztTurtle::ztTurtle() : manager(g_manager) {}

void ztTurtle::MoveForward(std::int32_t distance) {
    const double x0 = x;
    const double y0 = y;
    const double d = static_cast<double>(distance);
    // The position moves even with the pen up; only the line is skipped. At heading 0 the turtle
    // moves toward higher columns.
    y = y + d * std::sin(heading);
    x = x + d * std::cos(heading);
    if (!penDown) return;
    DrawLine(*manager, ColumnOf(x0), RowOf(y0), ColumnOf(x), RowOf(y), color);
}

void ztTurtle::MoveTo(std::int32_t toX, std::int32_t toY) {
    if (penDown) {
        // Widened to 64 bits so a far target cannot overflow: a width of 640 and toX = 100 give
        // column 420.
        const std::int32_t column = ToInt32OrMinimum(std::int64_t{g_canvasWidth >> 1} + toX);
        const std::int32_t row = ToInt32OrMinimum(std::int64_t{g_canvasHeight >> 1} - toY);
        DrawLine(*manager, ColumnOf(x), RowOf(y), column, row, color);
    }
    x = static_cast<double>(toX);
    y = static_cast<double>(toY);
}

ztTurtle::MarkerPlace ztTurtle::Marker() const {
    const double cx = HalfWidth() + x;
    const double cy = HalfHeight() - y;
    // The tip lies kMarkerLength pixels along the heading, and its row subtracts the sine because
    // rows grow downward.
    return {TruncateToInt32(cx), TruncateToInt32(cy),
            TruncateToInt32(cx + kMarkerLength * std::cos(heading)),
            TruncateToInt32(cy - kMarkerLength * std::sin(heading))};
}

void ztTurtle::StampTurtle() {
    const MarkerPlace marker = Marker();
    DrawCircle(*manager, kMarkerRadius, marker.column, marker.row);
    DrawLine(*manager, marker.column, marker.row, marker.tipColumn, marker.tipRow, MARKER_COLOR);
    DrawCircle(*manager, kMarkerTipRadius, marker.tipColumn, marker.tipRow);
}

double ztTurtle::TurnLeft(std::int32_t degrees) {
    heading = heading + static_cast<double>(degrees) * kDegreesToRadians;
    // One full turn at most: a turn of 900 from 0 leaves 3 pi.
    if (heading >= kFullTurn) heading -= kFullTurn;
    // Any heading within 0.00001 of zero becomes exactly 0, such as a remainder of 3e-6 left after
    // wrapping.
    heading = SnapToZero(heading);
    return HeadingDegrees();
}

double ztTurtle::TurnRight(std::int32_t degrees) {
    heading = heading - static_cast<double>(degrees) * kDegreesToRadians;
    // The mirror of the left turn: one full turn at most, back up from below 0.
    if (heading < 0.0) heading += kFullTurn;
    heading = SnapToZero(heading);
    return HeadingDegrees();
}

// There is no wrapping or snapping here, so 450 stays 450 degrees until the next turn.
void ztTurtle::SetAngle(std::int32_t degrees) {
    heading = static_cast<double>(degrees) * kDegreesToRadians;
}

std::int32_t ztTurtle::Column() const { return ColumnOf(x); }
std::int32_t ztTurtle::Row() const { return RowOf(y); }
double ztTurtle::HeadingDegrees() const { return heading * kRadiansToDegrees; }

// Returns to the canvas centre, facing toward higher columns, with the pen down.
void ztTurtle::Reset() {
    x = 0.0;
    y = 0.0;
    heading = 0.0;
    color = 0xFFFFFFFF;
    penDown = true;
}
