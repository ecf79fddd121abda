// Makes the pixels a device shows of the frame buffer at a scale (device pixels a frame-buffer
// pixel), as 0xffRRGGBB words, the window's own pixel format:
// - below 1 by area averaging: a shown pixel is the mean of the frame-buffer area it covers, each
//   frame-buffer pixel weighted by the share of it inside. A one-pixel line that falls between two
//   shown pixels greys both instead of vanishing, so remote text keeps its strokes at any zoom
//   (sampling the nearest pixel drops whole rows and columns; bilinear sampling drops them too
//   below half size);
// - at 1 the frame-buffer pixels themselves;
// - above 1 by interpolating each shown pixel between the four frame-buffer pixels nearest its
//   centre (Smooth), so a one-pixel line keeps its place instead of snapping to whole shown
//   pixels, or by taking the nearest one (Nearest: every remote pixel a block of shown ones).
//
// Shown pixel X covers frame-buffer columns [X / scale, (X + 1) / scale) whatever part is made, so
// parts made at different times meet without a seam. Plain C++: the scratch rows grow to the
// largest part made and are reused after that, so making a part allocates nothing once warm.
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
    // Whole shown pixels, in the coordinates of the frame buffer times the scale.
    struct Part {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // How a scale above 1 is made.
    enum class Enlarge { Smooth, Nearest };

    static Source sourceOf(const FrameBuffer& frameBuffer);

    // Writes the shown pixels of part at scale (above 0) into out, stride words a row. Shown
    // pixels beyond the frame buffer's edge repeat its last ones.
    void scale(const Source& source, double scale, Enlarge enlarge, const Part& part, uint32_t* out,
               std::size_t stride);

private:
    // The frame-buffer pixels behind each shown column (or row) of a part at a scale below 1:
    // where they start, how many, and their weights, which add up to kOne for every shown pixel.
    struct Taps {
        std::vector<int> first;
        std::vector<int> count;
        std::vector<int> offset;
        std::vector<uint16_t> weights;
        void build(int from, int length, double scale, int sourceLength);
    };
    // Above 1: the first of the two frame-buffer pixels around each shown column (or row), the
    // second being the next one, and the weight of the second, in 256ths. At an edge the edge
    // pixel alone: the weight is 0.
    struct Pairs {
        std::vector<int> first;
        std::vector<uint32_t> weight;
        void build(int from, int length, double scale, int sourceLength, Enlarge enlarge);
    };

    void shrink(const Source& source, double scale, const Part& part, uint32_t* out,
                std::size_t stride);
    void enlarge(const Source& source, double scale, Enlarge enlarge, const Part& part,
                 uint32_t* out, std::size_t stride);
    // Columns [from, from + length) of a frame-buffer row as 0xffRRGGBB words.
    static void convertRow(const Source& source, int row, int from, int length, uint32_t* out);
    // The same columns as four bytes a pixel, blue, green, red and one more: the frame buffer's
    // own bytes, or 16-bit pixels widened.
    const uint8_t* sourceRow(const Source& source, int row, int from, int length);
    // Row k of a part above 1 interpolated across: frame-buffer row `row`, kept in one of two
    // buffers, since consecutive shown rows mostly share their frame-buffer rows.
    const uint32_t* acrossRow(const Source& source, int row, std::size_t width);

    Taps m_columns;
    Taps m_rows;
    Pairs m_pairColumns;  // first counted from m_left once built: it indexes the converted row
    Pairs m_pairRows;
    int m_left = 0;                     // the first frame-buffer column the part's pairs use
    int m_right = 0;                    // one past the last
    std::vector<uint32_t> m_converted;  // one frame-buffer row as 0xffRRGGBB words
    std::vector<uint32_t> m_down;       // frame-buffer rows summed down for one shown row (below 1)
    std::vector<uint16_t> m_columnWeights;  // each column's two weights, four times each
    std::vector<uint32_t> m_across[2];      // rows interpolated across (above 1)
    int m_acrossRow[2] = {-1, -1};          // the frame-buffer row each holds
};

}  // namespace pellam
