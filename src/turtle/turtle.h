// The turtle: one drawing cursor with a position, a heading, a pen colour and
// a pen that is up or down. Turtle coordinates have their origin at the canvas
// centre, y growing upwards; headings are radians counter-clockwise from +x.
#pragma once

#include <cstdint>

#include "graphics/manager.h"

class ztTurtle final : private zt2DInterface {
public:
    ztTurtle();  // manager = g_manager

    void MoveForward(std::int32_t distance);
    void MoveTo(std::int32_t x, std::int32_t y);
    void StampTurtle();
    // The turns return the new heading in degrees.
    double TurnLeft(std::int32_t degrees);
    double TurnRight(std::int32_t degrees);
    void SetAngle(std::int32_t degrees);
    void Reset();

    // The canvas pixel under the turtle, and its heading in degrees.
    std::int32_t Column() const;
    std::int32_t Row() const;
    double HeadingDegrees() const;

    // Where StampTurtle puts the marker: a circle of kMarkerRadius around
    // the turtle's pixel, a stroke along the heading to the tip, and a circle
    // of kMarkerTipRadius around the tip.
    struct MarkerPlace {
        std::int32_t column, row, tipColumn, tipRow;
    };
    static constexpr std::int32_t kMarkerRadius = 4;
    static constexpr std::int32_t kMarkerTipRadius = 2;
    MarkerPlace Marker() const;

    zt2DManager* manager;
    double x = 0.0;
    double y = 0.0;
    std::uint32_t color = 0xFFFFFFFF;
    double heading = 0.0;
    bool penDown = true;
};

extern ztTurtle* g_turtle;
extern std::int32_t g_canvasWidth;
extern std::int32_t g_canvasHeight;
