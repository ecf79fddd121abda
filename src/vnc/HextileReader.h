// Hextile encoding: the rectangle in 16 x 16 tiles, left to right and top to bottom; each tile is
// raw pixels or a background with optional subrectangles. The background and foreground pixels
// carry over from tile to tile and from one rectangle to the next.
#pragma once

#include "vnc/RectReader.h"

namespace pellam {

class HextileReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

private:
    enum : int { StateSubencoding = 0, StateColors = 1, StateTileData = 2 };

    void readSubencoding(uint8_t subencoding);
    bool readColors(const uint8_t* bytes);
    bool readTileData(const uint8_t* bytes, int length);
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
