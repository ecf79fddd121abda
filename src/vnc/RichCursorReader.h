// Cursor-shape pseudo-rectangles: the rich cursor (pixels and a bit mask) and the X cursor (two
// colours and two bit masks). Nothing is drawn; a thin, text-cursor-like mask tells the session
// that the cursor will type.
#pragma once

#include "vnc/RectReader.h"

namespace pellam {

inline constexpr int32_t rfbEncodingRichCursor = -239;
inline constexpr int32_t rfbEncodingXCursor = -240;

class RichCursorReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    std::size_t m_maskLength = 0;
};

}  // namespace pellam
