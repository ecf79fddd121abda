// ZlibHex encoding: Hextile's 16 x 16 tiles, whose bodies may come compressed. A tile marked
// ZlibRaw carries its raw pixels through one zlib stream, a tile marked ZlibHex its Hextile body
// (colours and subrectangles) through another; both streams run on from tile to tile and from one
// rectangle to the next. Compressed bodies are read only from the bytes the stream produced.
#pragma once

#include <cstddef>
#include <span>

#include "vnc/InflateStream.h"
#include "vnc/RectReader.h"

namespace pellam {

inline constexpr int32_t rfbEncodingZlibHex = 8;

class ZlibHexReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    enum : int {
        StateSubencoding = 0,
        StateColors = 1,
        StateTileData = 2,
        StateCompressedLength = 3,
        StateCompressedTile = 4,
    };

    void readSubencoding(uint8_t subencoding);
    // Reads the tile's colours (and subrectangle count) from the front of `body`, fills the tile
    // with the background, and drops what it read; false after a stream error.
    bool readColors(std::span<const uint8_t>& body);
    bool readSubrects(std::span<const uint8_t> body);
    bool readCompressedTile(std::span<const uint8_t> compressed);
    void endTile();

    InflateStream m_rawStream;
    InflateStream m_hexStream;
    InflateBuffer m_newbuffer;
    uint32_t m_fgColor = 0;
    uint32_t m_bgColor = 0;
    uint32_t m_numSubRects = 0;
    uint32_t m_numTiles = 0;
    int m_bpp = 0;
    bool m_isRaw = false;
    bool m_bgSpecified = false;
    bool m_fgSpecified = false;
    bool m_anySubRects = false;
    bool m_subRectsColored = false;
    bool m_isZlibRaw = false;
    bool m_isZlibHex = false;
    _rfbRectangle m_currentTile;
};

}  // namespace pellam
