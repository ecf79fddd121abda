/*
 * Decodes an RRE rectangle in two states. State 0 reads a 4-byte big-endian subrectangle count and
 * the background pixel, and fills the whole rectangle with that pixel. State 1 reads subrectangles
 * in batches; each is a pixel followed by big-endian 16-bit x, y, w and h, relative to the
 * rectangle, and each is filled as it is read. The count left decides when finishRectangle ends
 * the rectangle.
 */
#include "vnc/RreReader.h"

#include <algorithm>

#include "core/bytes/FrameBuffer.h"

namespace pellam {

namespace {

uint16_t u16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}

}  // namespace

RectReader* RreReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    m_bpp = frameBuffer().serverBytesPerPixel();
    // The first unit is the count followed by one pixel, so 4-byte pixels make an 8-byte unit.
    setExpectedLength(m_bpp + 4);
    return this;
}

bool RreReader::consumeBytes(const uint8_t* bytes, int length) {
    const _rfbRectangle& r = fburh().r;
    if (state() == 0) {
        m_numRects = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                     static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
        fillRect(r, readPixel(bytes + 4, m_bpp));
        // Data no buffer could hold at once is refused, as for the other encodings.
        if (uint64_t{m_numRects} * static_cast<uint64_t>(m_bpp + 8) >
            DataConsumer::kMaxUnitLength) {
            streamError("Rectangle data too long");
            return true;
        }
        setState(1);
        expectSubrects();
        return true;
    }
    const uint8_t* p = bytes;
    const uint8_t* const end = bytes + length;
    for (; p < end; p += m_bpp + 8) {
        const uint32_t color = readPixel(p, m_bpp);
        const uint8_t* geometry = p + m_bpp;
        const int x = u16(geometry), y = u16(geometry + 2), w = u16(geometry + 4),
                  h = u16(geometry + 6);
        // The values are at most 65535, held as int, so these sums cannot overflow. A subrectangle
        // that ends exactly on the edge (x + w == r.w) is accepted.
        if (x + w > r.w || y + h > r.h) {
            streamError("Subrectangle outside its rectangle");
            return true;
        }
        fillRect({static_cast<uint16_t>(r.x + x), static_cast<uint16_t>(r.y + y),
                  static_cast<uint16_t>(w), static_cast<uint16_t>(h)},
                 color);
    }
    // Each unit holds whole subrectangles, so this subtracts the batch size. For example, 5000
    // subrectangles arrive as a unit of 4096 and then one of 904, which leaves zero.
    m_numRects -= static_cast<uint32_t>(length / (m_bpp + 8));
    if (m_numRects == 0) {
        finishRectangle();
        return true;
    }
    expectSubrects();
    return true;
}

// A rectangle without subrectangles reads an empty unit.
void RreReader::expectSubrects() {
    const uint32_t batch = std::min(m_numRects, kBatch);
    setExpectedLength(static_cast<int>(batch) * (m_bpp + 8));
}

}  // namespace pellam
