// ZRLE encoding: a 4-byte length and that many bytes of one zlib stream that runs on from one
// rectangle to the next; inflated, they are the rectangle's 64 x 64 tiles, left to right and top to
// bottom, each raw, solid, a packed palette, or run lengths of plain pixels or palette indexes.
// Tiles are decoded only from the bytes the stream produced, and a run or index that leaves its
// tile or palette ends the reader with a stream error.
#pragma once

#include <cstddef>
#include <vector>

#include "vnc/CompressedRectReader.h"
#include "vnc/PixelPacking.h"

namespace pellam {

inline constexpr int32_t rfbEncodingZRLE = 16;

class ZrleReader : public CompressedRectReader {
public:
    using CompressedRectReader::CompressedRectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;

private:
    class TileCursor;

    std::size_t expectedInflatedLength() const override;
    std::size_t maxInflatedLength() const override;
    // Decodes every tile of the rectangle from the inflated bytes; false after a stream error.
    bool decodeInflated(std::span<const uint8_t> data) override;
    std::size_t decodeSome(std::span<const uint8_t> data) override;
    // Decodes tiles from `in` up to the last; answers the error text of the first tile that fails,
    // with `in` back at that tile's start, or none.
    const char* decodeTiles(TileCursor& in);
    // One tile of `bpp`-byte server pixels; answers the error text or none.
    template <typename Pixel>
    const char* decodeTile(TileCursor& in);
    void nextTile();

    // One tile of server pixels, in the width of the session's pixels.
    template <typename Pixel>
    Pixel* tilePixels();
    std::vector<uint8_t> m_tile8;
    std::vector<uint16_t> m_tile16;
    std::vector<uint32_t> m_tile32;
    PixelPacking m_packing = PixelPacking::forZrle({});
    int m_serverBPP = 0;
    uint32_t m_numTiles = 0;
    _rfbRectangle m_currentTile;
    // A tile error met while more data was still to come, reported once all of it is in.
    const char* m_deferredError = nullptr;
};

}  // namespace pellam
