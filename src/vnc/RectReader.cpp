/*
 * Holds the base reader's shared work. initReader() caches the header and the frame buffer's
 * geometry for the rectangle. The pixel operations check each rectangle against the cached width
 * and height, then write through the cached pixel pointer and stride. consumeRun() feeds whole
 * units to consumeBytes() until the reader is finished or needs more bytes. The base
 * consumeBytes() ends the rectangle on its first unit.
 */
#include "vnc/RectReader.h"

#include <cstring>

#include "core/bytes/FrameBuffer.h"
#include "vnc/VncHost.h"

namespace pellam {

namespace {

constexpr const char* kTooLong = "Rectangle data too long";

}  // namespace

RectReader::RectReader(VncHost* cc) : DataConsumer(cc), m_host(cc) {}

RectReader* RectReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    m_fburh = header;
    // Clears the state left by the previous rectangle, so isFinished() no longer holds for the new
    // one.
    setState(0);
    m_fb = m_host->frameBuffer();
    m_pixels = m_fb->buffer().data();
    m_stride = m_fb->bytesPerRow();
    m_width = m_fb->width();
    m_height = m_fb->height();
    m_clientBpp = m_fb->clientBytesPerPixel();
    m_serverBpp = m_fb->serverBytesPerPixel();
    return this;
}

bool RectReader::consumeBytes(const uint8_t*, int) {
    finishRectangle();
    return true;
}

std::size_t RectReader::consumeRun(std::span<const uint8_t> bytes) {
    std::size_t used = 0;
    for (;;) {
        const int n = expectedLength();
        // Stops on an empty unit or a partial one; the caller keeps the bytes past `used`.
        if (isFinished() || n <= 0 || bytes.size() - used < static_cast<std::size_t>(n))
            return used;
        consumeBytes(bytes.data() + used, n);
        used += static_cast<std::size_t>(n);
    }
}

FrameBuffer& RectReader::frameBuffer() const {
    return *m_host->frameBuffer();
}

void RectReader::finishRectangle() {
    setState(RectReaderStateDone);
    setExpectedLength(0);
}

bool RectReader::setUnitLength(uint64_t length) {
    // Checked before the narrowing to int below, so a huge 64-bit count cannot wrap into a small
    // length.
    if (length > DataConsumer::kMaxUnitLength) {
        streamError(kTooLong);
        return false;
    }
    setExpectedLength(static_cast<int>(length));
    return true;
}

// The bytes are read in host order, so a pixel compares equal to the same bytes written back.
uint32_t RectReader::readPixel(const uint8_t* bytes, int bpp) {
    switch (bpp) {
        case 1:
            return bytes[0];
        case 2: {
            uint16_t v;
            std::memcpy(&v, bytes, 2);
            return v;
        }
        default: {
            uint32_t v;
            std::memcpy(&v, bytes, 4);
            return v;
        }
    }
}

bool RectReader::fitsFrameBuffer(const _rfbRectangle& r) const {
    // The sums are widened to int, so x = 65000 with w = 1000 gives 66000 instead of wrapping past
    // 65535.
    return int{r.x} + int{r.w} <= m_width && int{r.y} + int{r.h} <= m_height;
}

bool RectReader::getRectFromBuffer(std::span<const uint8_t> source, const _rfbRectangle& r) {
    // Multi-byte server pixels are copied as they are. One-byte pixels are looked up one by one
    // below: true colour maps to 16-bit values, otherwise the colour map gives 32-bit values.
    if (m_serverBpp > 1)
        return copyRect(r, source, m_serverBpp);
    // One source byte per pixel, so w × h bytes must be present.
    const std::size_t pixels = std::size_t{r.w} * r.h;
    if (!fitsFrameBuffer(r) || source.size() < pixels)
        return false;
    const uint8_t* in = source.data();
    if (m_fb->sim().format.trueColour) {
        auto table = m_fb->lowColorMapTable();
        uint8_t* row = m_pixels + r.y * m_stride + std::size_t{r.x} * 2;
        for (int y = 0; y < r.h; ++y, row += m_stride)
            for (int x = 0; x < r.w; ++x) {
                const uint16_t v = table[*in++];
                std::memcpy(row + x * 2, &v, 2);
            }
    } else {
        auto table = m_fb->colorMapTable();
        uint8_t* row = m_pixels + r.y * m_stride + std::size_t{r.x} * 4;
        for (int y = 0; y < r.h; ++y, row += m_stride)
            for (int x = 0; x < r.w; ++x) {
                const uint32_t v = table[*in++];
                std::memcpy(row + x * 4, &v, 4);
            }
    }
    return true;
}

bool RectReader::fillRect(const _rfbRectangle& r, uint32_t color) {
    if (m_serverBpp > 1)
        return fillTrueColorRect(r, color);
    // One-byte colours go through the same tables as getRectFromBuffer(), using only the low byte
    // as the index.
    if (m_fb->sim().format.trueColour)
        return fillTrueColorRect(r, m_fb->lowColorMapTable()[color & 0xFF]);
    return fillTrueColorRect(r, m_fb->colorMapTable()[color & 0xFF]);
}

bool RectReader::fillTrueColorRect(const _rfbRectangle& r, uint32_t color) {
    if (!fitsFrameBuffer(r))
        return false;
    fillAt(m_pixels + r.y * m_stride + std::size_t{r.x} * static_cast<std::size_t>(m_clientBpp),
           r.w, r.h, color);
    return true;
}

bool RectReader::copyRect(const _rfbRectangle& r, std::span<const uint8_t> source, int bpp) {
    const std::size_t rowBytes = std::size_t{r.w} * static_cast<std::size_t>(bpp);
    // The source must hold rowBytes × h bytes, and its pixel size must equal the session's, since
    // rows are copied byte for byte.
    if (!fitsFrameBuffer(r) || bpp != m_clientBpp || source.size() < rowBytes * r.h)
        return false;
    // A zero width has nothing to copy and needs no pointer arithmetic.
    if (rowBytes == 0)
        return true;
    uint8_t* row = m_pixels + r.y * m_stride + std::size_t{r.x} * static_cast<std::size_t>(bpp);
    const uint8_t* in = source.data();
    for (int y = 0; y < r.h; ++y, row += m_stride, in += rowBytes) copyRow(row, in, rowBytes);
    return true;
}

uint8_t* RectReader::rectPixels(const _rfbRectangle& r, int bpp) const {
    if (bpp != m_clientBpp || !fitsFrameBuffer(r))
        return nullptr;
    return m_pixels + r.y * m_stride + std::size_t{r.x} * static_cast<std::size_t>(bpp);
}

}  // namespace pellam
