#include "vnc/RichCursorReader.h"

#include <bit>

#include "core/bytes/FrameBuffer.h"
#include "vnc/VncHost.h"

namespace pellam {

RectReader* RichCursorReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    const uint64_t w = header.r.w, h = header.r.h;
    m_maskLength = static_cast<std::size_t>((w + 7) / 8 * h);
    uint64_t length;
    if (static_cast<int32_t>(header.encoding) == rfbEncodingXCursor) {
        // Foreground and background colours (3 bytes each) and two masks, only when not empty.
        length = w * h == 0 ? 0 : 6 + 2 * uint64_t{m_maskLength};
    } else {
        length = w * h * static_cast<uint64_t>(frameBuffer().serverBytesPerPixel()) + m_maskLength;
    }
    setUnitLength(length);
    return this;
}

bool RichCursorReader::consumeBytes(const uint8_t* bytes, int length) {
    if (length > 0) {
        // The shape's mask is the last block of the unit in both forms.
        const uint8_t* mask = bytes + (static_cast<std::size_t>(length) - m_maskLength);
        int several = 0, single = 0;
        for (std::size_t i = 0; i < m_maskLength; ++i) {
            const int bits = std::popcount(mask[i]);
            several += bits >= 2;
            single += bits == 1;
        }
        host()->setCursorWillType(several < 6 && single > 9);
    }
    finishRectangle();
    return true;
}

}  // namespace pellam
