/*
 * Keeps a downscaled copy of the frame buffer in 64-pixel blocks, each with a stale flag. reset
 * sizes the picture and marks every block stale, and invalidate maps a changed frame-buffer
 * rectangle to the blocks it reaches. prepare then refilters only the stale blocks inside the part
 * about to be painted and clears their flags. clear drops both vectors, so isEmpty turns true and
 * invalidate does nothing until the next reset.
 */
#include "screen/ShrunkPicture.h"

#include <algorithm>
#include <cmath>

namespace pellam {

void ShrunkPicture::reset(int frameBufferWidth, int frameBufferHeight, double scale) {
    m_scale = scale;
    // Rounded up so a partly covered edge pixel is kept: 1001 frame-buffer columns at scale 0.5
    // give ceil(500.5) = 501 shown columns.
    m_width = static_cast<int>(std::ceil(frameBufferWidth * scale));
    m_height = static_cast<int>(std::ceil(frameBufferHeight * scale));
    // Ceiling division: 501 shown columns make (501 + 63) / 64 = 8 block columns, the last holding
    // only 53.
    m_blockColumns = (m_width + kBlock - 1) / kBlock;
    m_blockRows = (m_height + kBlock - 1) / kBlock;
    m_pixels.assign(static_cast<std::size_t>(m_width) * static_cast<std::size_t>(m_height), 0);
    // Every block starts stale, so the first prepare over any part filters it.
    m_stale.assign(static_cast<std::size_t>(m_blockColumns) * static_cast<std::size_t>(m_blockRows),
                   1);
}

void ShrunkPicture::clear() {
    m_pixels = {};
    m_stale = {};
    m_width = m_height = m_blockColumns = m_blockRows = 0;
    m_scale = 0;
}

void ShrunkPicture::invalidate(const UpdateRect& changed) {
    if (m_pixels.empty() || changed.width <= 0 || changed.height <= 0)
        return;
    // Shown pixel X averages frame-buffer columns [X / scale, (X + 1) / scale): those that meet the
    // rectangle, and one more each side against rounding.
    const int left = std::max(0, static_cast<int>(std::floor(changed.x * m_scale)) - 1);
    const int top = std::max(0, static_cast<int>(std::floor(changed.y * m_scale)) - 1);
    const int right =
        std::min(m_width, static_cast<int>(std::ceil((changed.x + changed.width) * m_scale)) + 1);
    const int bottom =
        std::min(m_height, static_cast<int>(std::ceil((changed.y + changed.height) * m_scale)) + 1);
    // Walks each block meeting [left, right) by [top, bottom); a change at x 100, width 10, scale
    // 0.5 gives left 49 and right 56, so only block column 0.
    for (int row = top / kBlock; row * kBlock < bottom; ++row)
        for (int col = left / kBlock; col * kBlock < right; ++col)
            m_stale[static_cast<std::size_t>(row * m_blockColumns + col)] = 1;
}

void ShrunkPicture::prepare(const PixelScaler::Source& source, const PixelScaler::Part& part) {
    const int left = std::max(0, part.x);
    const int top = std::max(0, part.y);
    const int right = std::min(m_width, part.x + part.width);
    const int bottom = std::min(m_height, part.y + part.height);
    for (int row = top / kBlock; row * kBlock < bottom; ++row) {
        for (int col = left / kBlock; col * kBlock < right; ++col) {
            uint8_t& stale = m_stale[static_cast<std::size_t>(row * m_blockColumns + col)];
            // A fresh block keeps its pixels; only stale blocks pay for filtering.
            if (!stale)
                continue;
            // Edge blocks are trimmed to the picture: with width 501 the eighth block column
            // starts at 448 and is 53 wide.
            const PixelScaler::Part block{col * kBlock, row * kBlock,
                                          std::min(kBlock, m_width - col * kBlock),
                                          std::min(kBlock, m_height - row * kBlock)};
            // Writes straight into the picture at the block's top-left, using the whole picture
            // width as the row stride.
            m_scaler.shrink(source, m_scale, block,
                            &m_pixels[static_cast<std::size_t>(block.y) * m_width + block.x],
                            static_cast<std::size_t>(m_width));
            stale = 0;
        }
    }
}

}  // namespace pellam
