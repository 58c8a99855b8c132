// A new turtle on a locked 800 x 600 buffer canvas, set up the way the
// graphics start leaves it, and an expected-canvas builder for pixel lists.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "graphics/raster.h"
#include "support/canvas_fixture.h"
#include "turtle/turtle.h"

class TurtleTest : public testing::Test {
protected:
    TurtleTest() {
        g_manager = &canvas.manager();
        g_canvasWidth = 800;
        g_canvasHeight = 600;
        g_turtle = new ztTurtle;
    }
    ~TurtleTest() override {
        delete g_turtle;
        g_turtle = nullptr;
        g_manager = nullptr;
    }

    ztTurtle& turtle() { return *g_turtle; }

    CanvasFixture canvas;
};

// The pixels a canvas should hold, written in drawing order (a later write wins).
class ExpectedCanvas {
public:
    // `count` pixels from (column, row), stepping by (dc, dr).
    ExpectedCanvas& Run(int column, int row, int dc, int dr, int count, std::uint32_t color) {
        for (int k = 0; k < count; ++k) pixels_[{row + k * dr, column + k * dc}] = color;
        return *this;
    }
    // The distinct pixels of the marker circles, radius 4 or 2.
    ExpectedCanvas& Circle(int radius, int cx, int cy) {
        static const std::vector<std::pair<int, int>> radius4 = {
            {0, 4},  {0, -4},  {4, 0},   {-4, 0},  {1, 4},   {-1, 4},  {1, -4},  {-1, -4},
            {4, 1},  {-4, 1},  {4, -1},  {-4, -1}, {2, 3},   {-2, 3},  {2, -3},  {-2, -3},
            {3, 2},  {-3, 2},  {3, -2},  {-3, -2}, {3, 3},   {-3, 3},  {3, -3},  {-3, -3}};
        static const std::vector<std::pair<int, int>> radius2 = {
            {0, 2}, {0, -2}, {2, 0},  {-2, 0},  {1, 2},  {-1, 2},
            {1, -2}, {-1, -2}, {2, 1}, {-2, 1}, {2, -1}, {-2, -1}};
        for (auto [dc, dr] : radius == 4 ? radius4 : radius2) pixels_[{cy + dr, cx + dc}] = MARKER_COLOR;
        return *this;
    }
    // In the form of CanvasFixture::WrittenPixels.
    std::vector<std::string> Pixels() const {
        std::vector<std::string> list;
        for (const auto& [position, color] : pixels_) {
            char text[48];
            std::snprintf(text, sizeof text, "(%d, %d)=%08X", position.second, position.first, color);
            list.emplace_back(text);
        }
        return list;
    }

private:
    std::map<std::pair<int, int>, std::uint32_t> pixels_;  // keyed by (row, column)
};

// "" when equal, otherwise the first pixel where the lists part.
inline std::string FirstDifference(const std::vector<std::string>& actual,
                                   const std::vector<std::string>& expected) {
    for (std::size_t i = 0; i < actual.size() || i < expected.size(); ++i) {
        const std::string got = i < actual.size() ? actual[i] : "nothing";
        const std::string want = i < expected.size() ? expected[i] : "nothing";
        if (got != want) return "pixel " + std::to_string(i) + ": got " + got + ", expected " + want;
    }
    return "";
}
