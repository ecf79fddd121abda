// Raw encoding: the rectangle's pixels row after row, in one unit.
#pragma once

#include "vnc/RectReader.h"

namespace pellam {

class RawReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;
};

}  // namespace pellam
