// An 800 x 600 canvas for the fuzz targets: a plain buffer locked into a
// manager that has no display system, with padding after every row and guard
// areas before and after the whole buffer. Padding and guards hold a pattern
// whose alpha byte (0x5A) no pen colour of a script has, so a store that
// lands outside the canvas shows even when it stores the pattern's colour
// value in every other byte.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/manager.h"
#include "platform/display.h"

class GuardedCanvas {
public:
    static constexpr std::int32_t kWidth = 800;
    static constexpr std::int32_t kHeight = 600;
    static constexpr std::int32_t kPitchWords = kWidth + 24;
    static constexpr std::size_t kGuardWords = 4096;
    static constexpr std::uint32_t kPattern = 0x5A5A5A5A;

    GuardedCanvas()
        : storage_(2 * kGuardWords + static_cast<std::size_t>(kPitchWords) * kHeight, kPattern) {
        platform::SetDisplayProvider(nullptr);
        manager_ = new zt2DManager(nullptr);  // no display system: only the lock fields matter
        manager_->errorCode = 0;
        manager_->locked = true;
        manager_->lockedRect = {kPitchWords * 4, storage_.data() + kGuardWords};
        Clear();
    }
    ~GuardedCanvas() { delete manager_; }
    GuardedCanvas(const GuardedCanvas&) = delete;
    GuardedCanvas& operator=(const GuardedCanvas&) = delete;

    zt2DManager& manager() { return *manager_; }

    // Sets every pixel to 0 and leaves padding and guards alone.
    void Clear() {
        for (std::int32_t row = 0; row < kHeight; ++row)
            std::memset(MutableRow(row), 0, kWidth * 4);
    }

    std::uint32_t Pixel(std::int32_t column, std::int32_t row) const { return Row(row)[column]; }
    const std::uint32_t* Row(std::int32_t row) const {
        return storage_.data() + kGuardWords + static_cast<std::size_t>(row) * kPitchWords;
    }

    // Aborts, naming what changed, when padding or guards changed.
    void CheckSurroundings() const {
        static const std::vector<std::uint32_t> pattern(kGuardWords, kPattern);
        const std::size_t guardBytes = kGuardWords * 4;
        Expect(std::memcmp(storage_.data(), pattern.data(), guardBytes) == 0,
               "guard before the canvas");
        Expect(std::memcmp(storage_.data() + storage_.size() - kGuardWords, pattern.data(),
                           guardBytes) == 0,
               "guard after the canvas");
        for (std::int32_t row = 0; row < kHeight; ++row)
            Expect(std::memcmp(Row(row) + kWidth, pattern.data(), (kPitchWords - kWidth) * 4) == 0,
                   "padding of row", row);
    }

private:
    std::uint32_t* MutableRow(std::int32_t row) {
        return storage_.data() + kGuardWords + static_cast<std::size_t>(row) * kPitchWords;
    }

    static void Expect(bool holds, const char* what, std::int32_t row = -1) {
        if (holds) return;
        std::fprintf(stderr, "written outside the canvas: %s", what);
        if (row >= 0) std::fprintf(stderr, " %d", row);
        std::fprintf(stderr, "\n");
        std::abort();
    }

    std::vector<std::uint32_t> storage_;
    zt2DManager* manager_;
};
