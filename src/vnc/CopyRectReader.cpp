/*
 * Reads the CopyRect unit of four bytes, which hold the source's x and y in network byte order. It
 * checks that both the source and the destination lie inside the frame buffer, copies the pixel
 * rows inside the frame buffer, and then finishes the rectangle.
 */
#include "vnc/CopyRectReader.h"

#include <cstring>

#include "core/bytes/FrameBuffer.h"

namespace pellam {

RectReader* CopyRectReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    setExpectedLength(4);
    return this;
}

bool CopyRectReader::consumeBytes(const uint8_t* bytes, int) {
    const _rfbRectangle& to = fburh().r;
    const _rfbRectangle from{static_cast<uint16_t>(bytes[0] << 8 | bytes[1]),
                             static_cast<uint16_t>(bytes[2] << 8 | bytes[3]), to.w, to.h};
    if (!fitsFrameBuffer(from) || !fitsFrameBuffer(to)) {
        streamError("Copy source outside the frame buffer");
        return true;
    }
    FrameBuffer& fb = frameBuffer();
    const std::size_t stride = fb.bytesPerRow();
    const std::size_t bpp = static_cast<std::size_t>(fb.clientBytesPerPixel());
    const std::size_t rowBytes = to.w * bpp;
    uint8_t* base = fb.buffer().data();
    // Rows are moved in the order that reads every source row before it is overwritten;
    // memmove covers the overlap within a row.
    const bool downwards = to.y > from.y;
    for (int i = 0; i < to.h && rowBytes > 0; ++i) {
        // When the destination is lower than the source, rows are copied from the last row up. For
        // example, with from.y 10, to.y 12 and h 4, row 3 (15 from 13) goes first, so source rows
        // 12 and 13 are read before they are written.
        const int row = downwards ? to.h - 1 - i : i;
        std::memmove(base + (to.y + row) * stride + to.x * bpp,
                     base + (from.y + row) * stride + from.x * bpp, rowBytes);
    }
    finishRectangle();
    return true;
}

}  // namespace pellam
