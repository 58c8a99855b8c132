// What a drawn pixel costs. DrawLine on ordinary lines is set against a loop
// that only stores the same pixels, listed beforehand, and against PlotPixel
// on that list (the lock and bounds tests without the walk). A line to a point
// near -2^31 is set against the same line clipped by hand, and against storing
// its pixels.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "graphics/raster.h"
#include "graphics/raster_walk.h"
#include "platform/display.h"

namespace {

constexpr std::uint32_t kColor = 0xFF20C040;

struct Line {
    std::int32_t x0, y0, x1, y1;
};

// A locked canvas on a plain buffer, as the turtle sees it while a script runs.
class Canvas {
public:
    Canvas() : words_(800 * 600) {
        platform::SetDisplayProvider(nullptr);
        manager_ = new zt2DManager(nullptr);  // no display system: nothing to release
        manager_->errorCode = 0;
        manager_->locked = true;
        manager_->lockedRect = {800 * 4, words_.data()};
    }
    ~Canvas() { delete manager_; }

    zt2DManager& manager() { return *manager_; }

private:
    std::vector<std::uint32_t> words_;
    zt2DManager* manager_;
};

Canvas& TheCanvas() {
    static Canvas canvas;
    return canvas;
}

using Pixels = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The pixels DrawLine writes, in order.
Pixels PixelsOf(const std::vector<Line>& lines) {
    Pixels pixels;
    for (const Line& line : lines)
        raster::WalkLine(line.x0, line.y0, line.x1, line.y1, 800, 600,
                         [&](std::int32_t column, std::int32_t row) {
                             pixels.emplace_back(column, row);
                         });
    return pixels;
}

const std::vector<Line>& OrdinaryLines() {
    static const std::vector<Line> lines = [] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<std::int32_t> column(0, 799), row(0, 599);
        std::vector<Line> made;
        for (int n = 0; n < 2000; ++n)
            made.push_back({column(random), row(random), column(random), row(random)});
        return made;
    }();
    return lines;
}

// From the centre to far outside; each with the end points of its on-canvas
// part, found by walking it.
const std::vector<std::pair<Line, Line>>& FarLines() {
    static const std::vector<std::pair<Line, Line>> lines = [] {
        std::vector<std::pair<Line, Line>> made;
        for (Line far : {Line{400, 300, INT_MIN, 300}, Line{400, 300, INT_MIN, INT_MIN + 1000},
                         Line{400, 300, INT_MIN + 7, -1100000000}}) {
            const Pixels pixels = PixelsOf({far});
            made.push_back({far, Line{pixels.front().first, pixels.front().second,
                                      pixels.back().first, pixels.back().second}});
        }
        return made;
    }();
    return lines;
}

void StorePixels(benchmark::State& state, const Pixels& pixels) {
    const platform::LockedRect canvas = TheCanvas().manager().lockedRect;
    for (auto _ : state) {
        for (auto [column, row] : pixels)
            reinterpret_cast<std::uint32_t*>(static_cast<unsigned char*>(canvas.bits) +
                                             std::ptrdiff_t{row} * canvas.pitch)[column] = kColor;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}

void DrawLines(benchmark::State& state, const std::vector<Line>& lines, std::int64_t pixels) {
    zt2DManager& manager = TheCanvas().manager();
    for (auto _ : state) {
        for (const Line& line : lines) DrawLine(manager, line.x0, line.y0, line.x1, line.y1, kColor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * pixels);
}

void BM_DrawLine_Ordinary(benchmark::State& state) {
    DrawLines(state, OrdinaryLines(), PixelsOf(OrdinaryLines()).size());
}

void BM_StorePixels_Ordinary(benchmark::State& state) {
    StorePixels(state, PixelsOf(OrdinaryLines()));
}

void BM_PlotPixel_Ordinary(benchmark::State& state) {
    const Pixels pixels = PixelsOf(OrdinaryLines());
    zt2DManager& manager = TheCanvas().manager();
    for (auto _ : state) {
        for (auto [column, row] : pixels) PlotPixel(manager, column, row, kColor);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pixels.size()));
}

void BM_DrawLine_ToFarPoint(benchmark::State& state) {
    const Line line = FarLines()[state.range(0)].first;
    DrawLines(state, {line}, PixelsOf({line}).size());
}

void BM_DrawLine_ClippedByHand(benchmark::State& state) {
    const Line line = FarLines()[state.range(0)].second;
    DrawLines(state, {line}, PixelsOf({line}).size());
}

void BM_StorePixels_FarLine(benchmark::State& state) {
    StorePixels(state, PixelsOf({FarLines()[state.range(0)].first}));
}

BENCHMARK(BM_DrawLine_Ordinary);
BENCHMARK(BM_StorePixels_Ordinary);
BENCHMARK(BM_PlotPixel_Ordinary);
BENCHMARK(BM_DrawLine_ToFarPoint)->DenseRange(0, 2);
BENCHMARK(BM_DrawLine_ClippedByHand)->DenseRange(0, 2);
BENCHMARK(BM_StorePixels_FarLine)->DenseRange(0, 2);

}  // namespace

BENCHMARK_MAIN();
