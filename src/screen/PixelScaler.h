// Shrinks the frame buffer's pixels for a zoom below 1 by area averaging: a shown pixel is the
// mean of the frame-buffer area it covers, each frame-buffer pixel weighted by the share of it
// inside. A one-pixel line that falls between two shown pixels greys both instead of vanishing,
// so remote text keeps its strokes at any zoom (sampling the nearest pixel drops whole rows and
// columns; bilinear sampling drops them too below half size).
//
// Shown pixel X covers frame-buffer columns [X / zoom, (X + 1) / zoom) whatever part is drawn, so
// parts drawn at different times meet without a seam. Plain C++: the scratch rows grow to the
// largest part drawn and are reused after that, so a paint allocates nothing once warm.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "core/bytes/FrameBuffer.h"

namespace pellam {

class PixelScaler {
public:
    struct Source {
        std::span<const uint8_t> bytes;
        int width = 0;
        int height = 0;
        std::size_t bytesPerRow = 0;
        FrameBuffer::PixelLayout layout = FrameBuffer::PixelLayout::Bgrx32;
    };
    // Whole shown pixels, in the coordinates of the frame buffer times the zoom.
    struct Part {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };

    static Source sourceOf(const FrameBuffer& frameBuffer);

    // Writes the shown pixels of part, at zoom (0 < zoom < 1), as 0xffRRGGBB words into out,
    // stride words a row. Shown pixels beyond the frame buffer's edge repeat its last ones.
    void shrink(const Source& source, double zoom, const Part& part, uint32_t* out,
                std::size_t stride);

private:
    // The frame-buffer pixels behind each shown column (or row) of a part: where they start, how
    // many, and their weights, which add up to kOne for every shown pixel.
    struct Taps {
        std::vector<int> first;
        std::vector<int> count;
        std::vector<int> offset;
        std::vector<uint16_t> weights;
        void build(int from, int length, double zoom, int sourceLength);
    };
    const uint8_t* sourceRow(const Source& source, int row, int from, int length);

    Taps m_columns;
    Taps m_rows;
    std::vector<uint8_t> m_converted;  // one row of 16-bit pixels made 32-bit
    std::vector<uint32_t> m_down;      // frame-buffer rows summed down for one shown row
};

}  // namespace pellam
