#include "vnc/RectReader.h"

#include <cstring>

#include "core/FrameBuffer.h"
#include "vnc/VncHost.h"

namespace pellam {

namespace {

constexpr const char* kTooLong = "Rectangle data too long";

template <typename Pixel>
void fillRows(uint8_t* first, std::size_t stride, int w, int h, Pixel value) {
    uint8_t* row = first;
    for (int x = 0; x < w; ++x)
        std::memcpy(row + static_cast<std::size_t>(x) * sizeof(Pixel), &value, sizeof(Pixel));
    const std::size_t rowBytes = static_cast<std::size_t>(w) * sizeof(Pixel);
    for (int y = 1; y < h; ++y)
        std::memcpy(first + static_cast<std::size_t>(y) * stride, row, rowBytes);
}

}  // namespace

RectReader::RectReader(VncHost* cc) : DataConsumer(cc), m_host(cc) {}

RectReader* RectReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    m_fburh = header;
    setState(0);
    return this;
}

bool RectReader::consumeBytes(const uint8_t*, int) {
    finishRectangle();
    return true;
}

FrameBuffer& RectReader::frameBuffer() const {
    return *m_host->frameBuffer();
}

void RectReader::finishRectangle() {
    setState(RectReaderStateDone);
    setExpectedLength(0);
}

bool RectReader::setUnitLength(uint64_t length) {
    if (length > DataConsumer::kMaxUnitLength) {
        streamError(kTooLong);
        return false;
    }
    setExpectedLength(static_cast<int>(length));
    return true;
}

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
    const FrameBuffer& fb = frameBuffer();
    return int{r.x} + int{r.w} <= fb.width() && int{r.y} + int{r.h} <= fb.height();
}

bool RectReader::getRectFromBuffer(std::span<const uint8_t> source, const _rfbRectangle& r) {
    FrameBuffer& fb = frameBuffer();
    const int bpp = fb.serverBytesPerPixel();
    if (bpp > 1)
        return copyRect(r, source, bpp);
    const std::size_t pixels = std::size_t{r.w} * r.h;
    if (!fitsFrameBuffer(r) || source.size() < pixels)
        return false;
    const std::size_t stride = fb.bytesPerRow();
    const uint8_t* in = source.data();
    if (fb.sim().format.trueColour) {
        auto table = fb.lowColorMapTable();
        uint8_t* row = fb.buffer().data() + r.y * stride + std::size_t{r.x} * 2;
        for (int y = 0; y < r.h; ++y, row += stride)
            for (int x = 0; x < r.w; ++x) {
                const uint16_t v = table[*in++];
                std::memcpy(row + x * 2, &v, 2);
            }
    } else {
        auto table = fb.colorMapTable();
        uint8_t* row = fb.buffer().data() + r.y * stride + std::size_t{r.x} * 4;
        for (int y = 0; y < r.h; ++y, row += stride)
            for (int x = 0; x < r.w; ++x) {
                const uint32_t v = table[*in++];
                std::memcpy(row + x * 4, &v, 4);
            }
    }
    return true;
}

bool RectReader::fillRect(const _rfbRectangle& r, uint32_t color) {
    FrameBuffer& fb = frameBuffer();
    if (fb.serverBytesPerPixel() > 1)
        return fillTrueColorRect(r, color);
    if (fb.sim().format.trueColour)
        return fillTrueColorRect(r, fb.lowColorMapTable()[color & 0xFF]);
    return fillTrueColorRect(r, fb.colorMapTable()[color & 0xFF]);
}

bool RectReader::fillTrueColorRect(const _rfbRectangle& r, uint32_t color) {
    if (!fitsFrameBuffer(r))
        return false;
    if (r.w == 0 || r.h == 0)
        return true;
    FrameBuffer& fb = frameBuffer();
    const std::size_t stride = fb.bytesPerRow();
    const int cbpp = fb.clientBytesPerPixel();
    uint8_t* first =
        fb.buffer().data() + r.y * stride + std::size_t{r.x} * static_cast<std::size_t>(cbpp);
    if (cbpp == 4)
        fillRows<uint32_t>(first, stride, r.w, r.h, color);
    else
        fillRows<uint16_t>(first, stride, r.w, r.h, static_cast<uint16_t>(color));
    return true;
}

bool RectReader::copyRect(const _rfbRectangle& r, std::span<const uint8_t> source, int bpp) {
    FrameBuffer& fb = frameBuffer();
    const std::size_t rowBytes = std::size_t{r.w} * static_cast<std::size_t>(bpp);
    if (!fitsFrameBuffer(r) || bpp != fb.clientBytesPerPixel() || source.size() < rowBytes * r.h)
        return false;
    if (rowBytes == 0)
        return true;
    const std::size_t stride = fb.bytesPerRow();
    uint8_t* row =
        fb.buffer().data() + r.y * stride + std::size_t{r.x} * static_cast<std::size_t>(bpp);
    for (int y = 0; y < r.h; ++y, row += stride)
        std::memcpy(row, source.data() + y * rowBytes, rowBytes);
    return true;
}

}  // namespace pellam
