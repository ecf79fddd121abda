// A row of pixels copied in 16-byte moves, the last ending at the row's end. A 16-byte move
// between 16-byte aligned addresses never straddles two cache lines, where a library copy moving
// 32 or 64 bytes at a time straddles them on most moves whenever source and destination sit at
// different offsets from a line; and a rectangle's rows each land on other lines of the frame
// buffer, so a straddled line is seldom still at hand. The rows of one rectangle are all the same
// length, so the loops end at the same turn row after row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pellam {

// n >= 16 bytes: 64 a step in four moves, then 16 a step, the last move overlapping the one before.
inline void copyPixelRow(uint8_t* to, const uint8_t* from, std::size_t n) {
    std::size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        std::memcpy(to + i, from + i, 16);
        std::memcpy(to + i + 16, from + i + 16, 16);
        std::memcpy(to + i + 32, from + i + 32, 16);
        std::memcpy(to + i + 48, from + i + 48, 16);
    }
    for (; i + 16 < n; i += 16) std::memcpy(to + i, from + i, 16);
    if (i < n)
        std::memcpy(to + n - 16, from + n - 16, 16);
}

}  // namespace pellam
