// CopyRect encoding: the rectangle is a copy of another place of the frame buffer, as that place
// was before the copy (source and destination may overlap).
#pragma once

#include "vnc/RectReader.h"

namespace pellam {

class CopyRectReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;
};

}  // namespace pellam
