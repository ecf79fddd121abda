// RRE encoding: a background pixel for the whole rectangle, then solid subrectangles, taken in
// units of up to kBatch subrectangles.
#pragma once

#include "vnc/RectReader.h"

namespace pellam {

class RreReader : public RectReader {
public:
    static constexpr uint32_t kBatch = 4096;

    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    void expectSubrects();

    uint32_t m_numRects = 0;  // subrectangles still to read
    int m_bpp = 0;
};

}  // namespace pellam
