/*
 * Gives the compressed-rectangle reader the sizes and target for Zlib data. The expected and
 * largest inflated lengths are both width * height * bytes per pixel, so 100 x 10 at 4 bytes is
 * 4000.
 */
#include "vnc/ZlibReader.h"

#include "core/bytes/FrameBuffer.h"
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
    // Pixels inflated straight into the frame buffer through inflatePlace are already in place, so
    // only data inflated elsewhere is copied.
    if (pixels.data() != inflatePlace().data())
        getRectFromBuffer(pixels, fburh().r);
    return true;
}

std::span<uint8_t> ZlibReader::inflatePlace() {
    const _rfbRectangle& r = fburh().r;
    const int bpp = frameBuffer().serverBytesPerPixel();
    // Returns no direct place when the rectangle's rows are not contiguous in the frame buffer, so
    // that the data is inflated elsewhere.
    if (std::size_t{r.w} * static_cast<std::size_t>(bpp) != rowStride())
        return {};
    uint8_t* first = rectPixels(r, bpp);
    if (!first)
        return {};
    return {first, expectedInflatedLength()};
}

}  // namespace pellam
