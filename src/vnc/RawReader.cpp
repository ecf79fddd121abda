#include "vnc/RawReader.h"

#include "core/FrameBuffer.h"

namespace pellam {

RectReader* RawReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    setUnitLength(uint64_t{header.r.w} * header.r.h *
                  static_cast<uint64_t>(frameBuffer().serverBytesPerPixel()));
    return this;
}

bool RawReader::consumeBytes(const uint8_t* bytes, int length) {
    if (!getRectFromBuffer({bytes, static_cast<std::size_t>(length)}, fburh().r)) {
        streamError("Rectangle outside the frame buffer");
        return true;
    }
    finishRectangle();
    return true;
}

}  // namespace pellam
