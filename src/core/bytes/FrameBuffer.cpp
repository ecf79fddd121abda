#include "core/bytes/FrameBuffer.h"

#include <algorithm>
#include <utility>

namespace pellam {

FrameBuffer::FrameBuffer(std::string name, const _rfbServerInitMsg& sim)
    : m_name(std::move(name)), m_sim(sim) {
    switch (m_sim.format.bitsPerPixel) {
        case 32:
            m_clientBitsPerComponent = 8;
            break;
        case 16:
            m_clientBitsPerComponent = 5;
            break;
        case 8:
            m_clientBitsPerComponent = m_sim.format.trueColour ? 5 : 8;
            if (m_sim.format.trueColour)
                initLowColorMap();
            break;
        default:
            break;
    }
    const uint64_t size = uint64_t{m_sim.framebufferWidth} * m_sim.framebufferHeight *
                          static_cast<uint64_t>(clientBytesPerPixel());
    if (size == 0 || size > kMaxBytes) {
        m_sim.framebufferWidth = 0;
        m_sim.framebufferHeight = 0;
        return;
    }
    m_buffer.assign(static_cast<std::size_t>(size), 0);
}

int FrameBuffer::clientBytesPerPixel() const {
    const int server = serverBytesPerPixel();
    if (server > 1)
        return server;
    return m_sim.format.trueColour ? 2 : 4;
}

FrameBuffer::PixelLayout FrameBuffer::pixelLayout() const {
    if (clientBytesPerPixel() == 4)
        return PixelLayout::Bgrx32;
    // Only 16-bit server pixels arrive as they are; 8-bit ones go through the 5-5-5 low map.
    const bool sixBitGreen = m_sim.format.bitsPerPixel == 16 && m_sim.format.greenMax == 63;
    return sixBitGreen ? PixelLayout::Rgb565 : PixelLayout::Rgb555;
}

// Each 8-bit server pixel maps to a 16-bit client pixel. With component maxima of 3 the index is
// three 2-bit components (i at bit 4, j at bit 2, k at bit 0), each scaled to 5 bits; any other
// maximum gives a grey level from the number of non-zero components. Index bits above the byte
// cannot arrive, so the loops stop where the index would leave the table.
void FrameBuffer::initLowColorMap() {
    const int bits = m_clientBitsPerComponent;
    const int c = (1 << bits) - 1;
    const int m = m_sim.format.redMax;
    const int b = m == 3 ? 2 : 1;
    const int maxI = std::min(m, 255 >> (2 * b));
    const int maxJ = std::min(m, 255 >> b);
    const int maxK = std::min(m, 255);
    for (int i = 0; i <= maxI; ++i) {
        for (int j = 0; j <= maxJ; ++j) {
            for (int k = 0; k <= maxK; ++k) {
                const int index = (i << (2 * b)) | (j << b) | k;
                if (index > 255)
                    continue;
                int entry;
                if (m == 3) {
                    entry = ((i * c / 3) << (2 * bits)) | ((j * c / 3) << bits) | (k * c / 3);
                } else {
                    const int g = ((i > 0) + (j > 0) + (k > 0)) * c / 3;
                    entry = (g << 10) | (g << 5) | g;
                }
                m_lowColorMapTable[static_cast<std::size_t>(index)] = static_cast<uint16_t>(entry);
            }
        }
    }
}

}  // namespace pellam
