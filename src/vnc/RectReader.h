// The base of the rectangle decoders: one reader per encoding, made once by FrameBufferUpdater and
// readied for each rectangle of its encoding with initReader(). A reader takes the rectangle's
// data in units like any DataConsumer (expectedLength, consumeBytes) from the updater, which hands
// it the units; it never uses the receive buffer. It sets state RectReaderStateDone when its
// rectangle is complete, or stops through streamError() when the data is bad.
//
// A new encoding is a new subclass: it overrides initReader() (keep the header, set the first
// unit) and consumeBytes(), and writes pixels only through the operations below, which refuse a
// rectangle that does not lie inside the frame buffer. The updater guarantees that a rectangle of
// a pixel encoding lies inside the frame buffer, that the frame buffer has 8, 16 or 32 bits per
// pixel, and that the frame buffer's pixel lock is held while consumeBytes() runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>

#include "core/bytes/DataConsumer.h"
#include "core/bytes/PixelRows.h"
#include "core/bytes/RfbTypes.h"

namespace pellam {

class FrameBuffer;
class VncHost;

struct _rfbFramebufferUpdateRectHeader {
    _rfbRectangle r;
    uint32_t encoding = 0;
};

inline constexpr int RectReaderStateDone = 9999;

class RectReader : public DataConsumer {
public:
    explicit RectReader(VncHost* cc);

    virtual RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header);
    bool consumeBytes(const uint8_t* bytes, int length) override;
    // The units of the rectangle that are whole in `bytes`, one after another through
    // consumeBytes(), until the rectangle is done or the reader stops, asks for an empty unit or
    // for more than is there. Every reader uses each unit it is offered (consumeBytes() answers
    // true), so the run has used all the units it offered.
    std::size_t consumeRun(std::span<const uint8_t> bytes) override;
    // The rectangle is done or the reader has stopped.
    bool isFinished() const {
        return state() == RectReaderStateDone || state() == DataConsumerStateStopped;
    }

protected:
    VncHost* host() const { return m_host; }
    FrameBuffer& frameBuffer() const;
    const _rfbFramebufferUpdateRectHeader& fburh() const { return m_fburh; }
    void finishRectangle();
    // Sets the next unit's length from a 64-bit count; a count beyond what a consumer may buffer
    // stops the reader with a stream error. Answers whether the length was taken.
    bool setUnitLength(uint64_t length);

    // A server pixel of bpp bytes (1, 2 or 4) as its bytes arrived.
    static uint32_t readPixel(const uint8_t* bytes, int bpp);
    bool fitsFrameBuffer(const _rfbRectangle& r) const;

    // Pixel operations; each answers false (writing nothing) for a rectangle outside the frame
    // buffer or a source too short for it.
    bool getRectFromBuffer(std::span<const uint8_t> source, const _rfbRectangle& r);
    bool fillRect(const _rfbRectangle& r, uint32_t color);
    bool fillTrueColorRect(const _rfbRectangle& r, uint32_t color);
    bool copyRect(const _rfbRectangle& r, std::span<const uint8_t> source, int bpp);
    // Where a decoder writes the rectangle's pixels itself: the frame buffer's bytes of its first
    // row, when its pixels of `bpp` bytes are the session's own and it lies inside the frame
    // buffer, else null. Its rows are rowStride() bytes apart.
    uint8_t* rectPixels(const _rfbRectangle& r, int bpp) const;
    std::size_t rowStride() const { return m_stride; }
    // Asks for the frame buffer's bytes of a rectangle that lies inside it to be brought into the
    // cache for writing, ahead of the writes: the rows of a tile lie a row stride apart, each in
    // a page of its own, which the processor's own prefetching does not follow.
    void prefetchForWriting(const _rfbRectangle& r) const {
        if (!fitsFrameBuffer(r) || r.w == 0)
            return;
        const std::size_t rowBytes = std::size_t{r.w} * static_cast<std::size_t>(m_clientBpp);
        const uint8_t* row =
            m_pixels + r.y * m_stride + std::size_t{r.x} * static_cast<std::size_t>(m_clientBpp);
        for (int y = 0; y < r.h; ++y, row += m_stride) {
            __builtin_prefetch(row, 1);
            __builtin_prefetch(row + rowBytes - 1, 1);
        }
    }
    // Fills w x h pixels from `first`, a place rectPixels() gave, with a pixel of the session's
    // size.
    void fillAt(uint8_t* first, int w, int h, uint32_t color) const {
        if (m_clientBpp == 4)
            fillRows<uint32_t>(first, m_stride, w, h, color);
        else
            fillRows<uint16_t>(first, m_stride, w, h, static_cast<uint16_t>(color));
    }
    // One row of `n` bytes: rows of tiles are a few dozen bytes, copied inline in 16-byte pieces;
    // longer rows go to memcpy.
    static void copyRow(uint8_t* to, const uint8_t* from, std::size_t n) {
        if (n == 64) {  // a whole tile of 32-bit pixels
            std::memcpy(to, from, 64);
            return;
        }
        if (n < 16 || n > 256) {
            std::memcpy(to, from, n);
            return;
        }
        copyPixelRow(to, from, n);
    }

private:
    // Row by row, 16 bytes of the pixel repeated per store, the last store of a row overlapping
    // the one before: the rectangles are mostly tiles and subrectangles a few pixels wide.
    template <typename Pixel>
    static void fillRows(uint8_t* first, std::size_t stride, int w, int h, Pixel value) {
        Pixel lane[16 / sizeof(Pixel)];
        std::fill(std::begin(lane), std::end(lane), value);
        const std::size_t bytes = static_cast<std::size_t>(w) * sizeof(Pixel);
        if (bytes == 64) {  // a whole tile of 32-bit pixels: four stores a row
            for (int y = 0; y < h; ++y, first += stride)
                for (std::size_t i = 0; i < 64; i += 16) std::memcpy(first + i, lane, 16);
            return;
        }
        if (bytes >= 16) {
            for (int y = 0; y < h; ++y, first += stride) {
                for (std::size_t i = 0; i + 16 < bytes; i += 16) std::memcpy(first + i, lane, 16);
                std::memcpy(first + bytes - 16, lane, 16);
            }
            return;
        }
        for (int y = 0; y < h; ++y, first += stride)
            for (std::size_t i = 0; i < bytes; i += sizeof(Pixel))
                std::memcpy(first + i, &value, sizeof(Pixel));
    }

    VncHost* m_host;
    _rfbFramebufferUpdateRectHeader m_fburh;
    // The frame buffer's geometry, taken at initReader(): the pixel operations run per tile and
    // subrectangle, and a rectangle never outlives its frame buffer.
    FrameBuffer* m_fb = nullptr;
    uint8_t* m_pixels = nullptr;
    std::size_t m_stride = 0;
    int m_width = 0;
    int m_height = 0;
    int m_clientBpp = 0;
    int m_serverBpp = 0;
};

}  // namespace pellam
