#include "vnc/ZlibReader.h"

#include "core/FrameBuffer.h"
#include "vnc/ZlibTexts.h"

namespace pellam {

std::size_t ZlibReader::expectedInflatedLength() const {
    const _rfbRectangle& r = fburh().r;
    return std::size_t{r.w} * r.h * static_cast<std::size_t>(frameBuffer().serverBytesPerPixel());
}

bool ZlibReader::decodeInflated(std::span<const uint8_t> pixels) {
    if (pixels.size() < expectedInflatedLength()) {
        streamError(kShortData);
        return false;
    }
    getRectFromBuffer(pixels, fburh().r);
    return true;
}

}  // namespace pellam
