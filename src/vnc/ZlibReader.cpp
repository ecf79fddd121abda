#include "vnc/ZlibReader.h"

#include "core/FrameBuffer.h"
#include "vnc/ZlibTexts.h"

namespace pellam {

RectReader* ZlibReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    m_serverBPP = frameBuffer().serverBytesPerPixel();
    setExpectedLength(4);
    setState(StateLength);
    if (!m_stream.init())
        streamError(kZlibSetupError);
    return this;
}

bool ZlibReader::consumeBytes(const uint8_t* bytes, int length) {
    if (state() == StateLength) {
        const uint32_t compressed = static_cast<uint32_t>(bytes[0]) << 24 |
                                    static_cast<uint32_t>(bytes[1]) << 16 |
                                    static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
        if (setUnitLength(compressed))
            setState(StateData);
        return true;
    }
    const _rfbRectangle& r = fburh().r;
    const std::size_t need = std::size_t{r.w} * r.h * static_cast<std::size_t>(m_serverBPP);
    const auto pixels =
        m_stream.inflateAll({bytes, static_cast<std::size_t>(length)}, m_newbuffer, need, need);
    if (!pixels) {
        streamError(kCompressionError);
        return true;
    }
    if (pixels->size() < need) {
        streamError(kShortData);
        return true;
    }
    getRectFromBuffer(*pixels, r);
    finishRectangle();
    return true;
}

}  // namespace pellam
