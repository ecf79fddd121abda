// RRE encoding: a background pixel for the whole rectangle, then solid subrectangles.
#pragma once

#include "vnc/RectReader.h"

namespace pellam {

class RreReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    uint32_t m_numRects = 0;
    int m_bpp = 0;
};

}  // namespace pellam
