// ZlibHex encoding: Hextile's 16 x 16 tiles, whose bodies may come compressed. A tile marked
// ZlibRaw carries its raw pixels through one zlib stream, a tile marked ZlibHex its Hextile body
// (colours and subrectangles) through another; both streams run on from tile to tile and from one
// rectangle to the next. Compressed bodies are read only from the bytes the stream produced.
#pragma once

#include <cstddef>
#include <span>

#include "vnc/HextileReader.h"
#include "vnc/InflateStream.h"

namespace pellam {

inline constexpr int32_t rfbEncodingZlibHex = 8;

class ZlibHexReader : public HextileReader {
public:
    using HextileReader::HextileReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    enum : int { StateCompressedLength = 3, StateCompressedTile = 4 };
    enum : uint8_t { HextileZlibRaw = 32, HextileZlibHex = 64 };

    void startTile(uint8_t subencoding) override;
    bool readCompressedTile(std::span<const uint8_t> compressed);

    InflateStream m_rawStream;
    InflateStream m_hexStream;
    InflateBuffer m_newbuffer;
    bool m_isZlibRaw = false;
    bool m_isZlibHex = false;
};

}  // namespace pellam
