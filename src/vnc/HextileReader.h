// Hextile encoding: the rectangle in 16 x 16 tiles, left to right and top to bottom; each tile is
// raw pixels or a background with optional subrectangles. The background and foreground pixels
// carry over from tile to tile and from one rectangle to the next.
//
// A tile's last unit also takes the next tile's subencoding byte, so a tile costs one unit (raw, or
// colours only) or two (colours and count, then the subrectangles) instead of one more for its
// first byte. ZlibHexReader extends the tile loop with compressed tile bodies.
#pragma once

#include <cstddef>
#include <span>

#include "vnc/RectReader.h"

namespace pellam {

class HextileReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

protected:
    enum : int { StateSubencoding = 0, StateColors = 1, StateTileData = 2 };
    enum : uint8_t {
        HextileRaw = 1,
        HextileBackgroundSpecified = 2,
        HextileForegroundSpecified = 4,
        HextileAnySubrects = 8,
        HextileSubrectsColoured = 16,
    };

    // Reads the current tile's subencoding and asks for the tile's first unit.
    virtual void startTile(uint8_t subencoding);
    // Takes the Hextile flags of a subencoding.
    void readSubencoding(uint8_t subencoding);
    // Asks for `length` bytes of the current tile that end it, followed by the next tile's
    // subencoding byte when another tile follows.
    void expectTileEnd(std::size_t length);
    // Ends the current tile whose last unit is `unit`: after the last tile the rectangle is done,
    // otherwise the next tile starts with the unit's last byte.
    void endTile(std::span<const uint8_t> unit);
    // The colours (and subrectangle count) at the front of `body`: the tile is filled with the
    // background and the bytes are dropped from `body`. False after a stream error.
    bool readColors(std::span<const uint8_t>& body);
    // The length of the colours part, and of the subrectangles once their count is known.
    std::size_t colorsLength() const;
    std::size_t subrectsLength() const;
    // The subrectangles at the front of `body`; false after a stream error.
    bool readSubrects(std::span<const uint8_t> body);
    bool getTileFromBuffer(std::span<const uint8_t> pixels);

    bool anySubRects() const { return m_anySubRects; }
    const _rfbRectangle& currentTile() const { return m_currentTile; }
    int bpp() const { return m_bpp; }
    // Whether the current tile's last unit carries the next tile's subencoding.
    bool hasNextTile() const { return m_numTiles > 1; }

private:
    void nextTile();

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
    _rfbRectangle m_currentTile;
};

}  // namespace pellam
