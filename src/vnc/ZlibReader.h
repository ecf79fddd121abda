// Zlib encoding: the rectangle's raw pixels, compressed through one stream that runs on from one
// rectangle to the next. A 4-byte length, then that many compressed bytes.
#pragma once

#include "vnc/InflateStream.h"
#include "vnc/RectReader.h"

namespace pellam {

inline constexpr int32_t rfbEncodingZlib = 6;

class ZlibReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    enum : int { StateLength = 0, StateData = 1 };

    InflateStream m_stream;
    InflateBuffer m_newbuffer;
    int m_serverBPP = 0;
};

}  // namespace pellam
