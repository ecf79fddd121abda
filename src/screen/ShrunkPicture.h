// The frame buffer as shown on the device's pixels when they are fewer than the frame buffer's
// (a device scale, zoom x device pixels a point, below 1), kept between paints. Filtering
// (PixelScaler) costs far more than copying pixels, so the shown pixels are filtered block by
// block when a paint first needs them and again only after the frame-buffer pixels behind them
// changed: a pan, a cursor move or the fade-in copies pixels; a changed rectangle filters only the
// blocks it touches. Main thread only; the caller holds the frame buffer's pixel lock while it
// prepares a part.
#pragma once

#include <cstdint>
#include <vector>

#include "screen/PixelScaler.h"
#include "screen/UpdateQueue.h"

namespace pellam {

class ShrunkPicture {
public:
    static constexpr int kBlock = 64;  // shown pixels a side

    // Starts over for a frame buffer of this size at a device scale (0 < scale < 1), every block
    // stale.
    void reset(int frameBufferWidth, int frameBufferHeight, double scale);
    // Frees the pixels (a scale of 1 or more draws without them).
    void clear();
    bool isEmpty() const { return m_pixels.empty(); }
    double scale() const { return m_scale; }

    // Whole shown pixels; the last row and column may be only partly covered by the frame buffer.
    int width() const { return m_width; }
    int height() const { return m_height; }
    const uint32_t* pixels() const { return m_pixels.data(); }

    // The shown pixels that a change of this frame-buffer rectangle makes stale.
    void invalidate(const UpdateRect& changed);
    // Filters the stale blocks that part (shown pixels, clipped to the picture) touches.
    void prepare(const PixelScaler::Source& source, const PixelScaler::Part& part);

private:
    PixelScaler m_scaler;
    double m_scale = 0;
    int m_width = 0;
    int m_height = 0;
    int m_blockColumns = 0;
    int m_blockRows = 0;
    std::vector<uint32_t> m_pixels;
    std::vector<uint8_t> m_stale;  // one a block, row by row
};

}  // namespace pellam
