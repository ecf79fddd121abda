/*
 * Walks a Hextile rectangle one tile at a time. startTile reads a subencoding and sets the length
 * of the tile's next unit, and consumeBytes parses that unit as colours, subrectangles or raw
 * pixels. endTile then either finishes the rectangle or starts the following tile from the unit's
 * trailing byte. m_numTiles counts the tiles left, the current one included, so hasNextTile
 * decides whether a tile's last unit carries one extra byte. The colours persist between tiles and
 * between rectangles.
 */
#include "vnc/HextileReader.h"

#include <algorithm>

#include "core/bytes/FrameBuffer.h"
#include "vnc/ZlibTexts.h"

namespace pellam {

namespace {

constexpr int kTile = 16;
constexpr const char* kSubrectOutside = "Subrectangle outside its rectangle";

// Gives 16, or what is left of the rectangle; for example, a rectangle at x 0 with width 40 gives
// 16, 16, and then 8 for the tile at 32.
uint16_t tileExtent(int rectStart, int rectSize, int tileStart) {
    return static_cast<uint16_t>(std::min(rectStart + rectSize - tileStart, kTile));
}

}  // namespace

RectReader* HextileReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    m_bpp = frameBuffer().serverBytesPerPixel();
    const _rfbRectangle& r = header.r;
    // Rounds each side up to whole tiles; for example, 40 x 20 gives 3 x 2 = 6 tiles. A zero width
    // or height gives no tiles.
    m_numTiles = static_cast<uint32_t>((r.w + kTile - 1) / kTile) *
                 static_cast<uint32_t>((r.h + kTile - 1) / kTile);
    if (m_numTiles == 0) {
        finishRectangle();  // no tile to read
        return this;
    }
    m_currentTile = {r.x, r.y, tileExtent(r.x, r.w, r.x), tileExtent(r.y, r.h, r.y)};
    setExpectedLength(1);
    setState(StateSubencoding);
    return this;
}

bool HextileReader::consumeBytes(const uint8_t* bytes, int length) {
    const std::span<const uint8_t> unit(bytes, static_cast<std::size_t>(length));
    switch (state()) {
        case StateSubencoding:
            startTile(bytes[0]);
            return true;
        case StateColors: {
            // readColors shrinks body, but endTile gets the whole unit, whose last byte may be the
            // next subencoding.
            std::span<const uint8_t> body = unit;
            if (!readColors(body))
                return true;
            if (m_anySubRects) {
                // The count byte has now been read, so the next unit is the subrectangles plus the
                // following subencoding byte.
                expectTileEnd(subrectsLength());
                setState(StateTileData);
                return true;
            }
            endTile(unit);
            return true;
        }
        default:
            // StateTileData holds either raw pixels or subrectangles; both end the tile only when
            // they parsed without a stream error.
            if (m_isRaw ? getTileFromBuffer(unit) : readSubrects(unit))
                endTile(unit);
            return true;
    }
}

void HextileReader::readSubencoding(uint8_t subencoding) {
    m_isRaw = subencoding & HextileRaw;
    m_bgSpecified = subencoding & HextileBackgroundSpecified;
    m_fgSpecified = subencoding & HextileForegroundSpecified;
    m_anySubRects = subencoding & HextileAnySubrects;
    m_subRectsColored = subencoding & HextileSubrectsColoured;
}

void HextileReader::startTile(uint8_t subencoding) {
    readSubencoding(subencoding);
    if (m_isRaw) {
        expectTileEnd(std::size_t{m_currentTile.w} * m_currentTile.h *
                      static_cast<std::size_t>(m_bpp));
        setState(StateTileData);
        return;
    }
    const std::size_t colors = colorsLength();
    setState(StateColors);
    if (m_anySubRects) {
        // colors includes the count byte. The next subencoding cannot be appended here, because
        // the length of the subrectangles is not known until the count is read.
        setExpectedLength(static_cast<int>(colors));  // the count decides the next unit
        return;
    }
    if (colors > 0) {
        expectTileEnd(colors);
        return;
    }
    // The background alone, carried over: the tile has no bytes of its own.
    fillRect(m_currentTile, m_bgColor);
    if (!hasNextTile()) {
        finishRectangle();
        return;
    }
    nextTile();
    setExpectedLength(1);
    setState(StateSubencoding);
}

void HextileReader::expectTileEnd(std::size_t length) {
    // For example, a raw 16 x 16 tile at 4 bytes per pixel asks for 1024 bytes, or 1025 when
    // another tile follows.
    setExpectedLength(static_cast<int>(length + (hasNextTile() ? 1 : 0)));
}

void HextileReader::endTile(std::span<const uint8_t> unit) {
    if (!hasNextTile()) {
        finishRectangle();
        return;
    }
    // expectTileEnd added this byte because another tile follows.
    const uint8_t next = unit.back();
    nextTile();
    startTile(next);
}

std::size_t HextileReader::colorsLength() const {
    const std::size_t bpp = static_cast<std::size_t>(m_bpp);
    return (m_bgSpecified ? bpp : 0) + (m_fgSpecified ? bpp : 0) + (m_anySubRects ? 1 : 0);
}

std::size_t HextileReader::subrectsLength() const {
    // Each subrectangle is two bytes, plus a pixel when it is coloured; for example, 3 coloured
    // subrectangles at 2 bytes per pixel take 12 bytes.
    return m_numSubRects * (m_subRectsColored ? 2 + static_cast<std::size_t>(m_bpp) : 2);
}

bool HextileReader::readColors(std::span<const uint8_t>& body) {
    const std::size_t need = colorsLength();
    if (body.size() < need) {
        streamError(kShortData);
        return false;
    }
    const uint8_t* p = body.data();
    if (m_bgSpecified) {
        m_bgColor = readPixel(p, m_bpp);
        p += m_bpp;
    }
    if (m_fgSpecified) {
        m_fgColor = readPixel(p, m_bpp);
        p += m_bpp;
    }
    // The tile gets its background, new or carried over, before any subrectangle is drawn over it.
    fillRect(m_currentTile, m_bgColor);
    if (m_anySubRects)
        m_numSubRects = *p;
    body = body.subspan(need);
    return true;
}

bool HextileReader::readSubrects(std::span<const uint8_t> body) {
    if (body.size() < subrectsLength()) {
        streamError(kShortData);
        return false;
    }
    // With the session's own pixel size the subrectangles are filled in place in the tile.
    uint8_t* const tile = rectPixels(m_currentTile, m_bpp);
    const std::size_t stride = rowStride();
    const uint8_t* p = body.data();
    for (uint32_t i = 0; i < m_numSubRects; ++i) {
        uint32_t color = m_fgColor;
        if (m_subRectsColored) {
            color = readPixel(p, m_bpp);
            p += m_bpp;
        }
        // The fields are packed as nibbles, with the width and height stored minus one; for
        // example, 0x23 0x41 give x 2, y 3, w 5 and h 2.
        const int x = p[0] >> 4, y = p[0] & 0x0F;
        const int w = (p[1] >> 4) + 1, h = (p[1] & 0x0F) + 1;
        p += 2;
        // For example, in an 8-wide edge tile, x 6 with w 3 reaches 9 and is refused.
        if (x + w > m_currentTile.w || y + h > m_currentTile.h) {
            streamError(kSubrectOutside);
            return false;
        }
        if (tile)
            fillAt(
                tile + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x * m_bpp),
                w, h, color);
        else
            fillRect({static_cast<uint16_t>(m_currentTile.x + x),
                      static_cast<uint16_t>(m_currentTile.y + y), static_cast<uint16_t>(w),
                      static_cast<uint16_t>(h)},
                     color);
    }
    return true;
}

bool HextileReader::getTileFromBuffer(std::span<const uint8_t> pixels) {
    const std::size_t need =
        std::size_t{m_currentTile.w} * m_currentTile.h * static_cast<std::size_t>(m_bpp);
    if (pixels.size() < need) {
        streamError(kShortData);
        return false;
    }
    getRectFromBuffer(pixels.first(need), m_currentTile);
    return true;
}

void HextileReader::nextTile() {
    --m_numTiles;
    const _rfbRectangle& r = fburh().r;
    int x = m_currentTile.x + kTile;
    int y = m_currentTile.y;
    // Past the rectangle's right edge, the walk wraps to its left edge one row of tiles lower.
    if (x >= r.x + r.w) {
        x = r.x;
        y += kTile;
    }
    m_currentTile = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), tileExtent(r.x, r.w, x),
                     tileExtent(r.y, r.h, y)};
    // The tile after this one is fetched while this one is written.
    if (x + kTile < r.x + r.w)
        prefetchForWriting({static_cast<uint16_t>(x + kTile), m_currentTile.y,
                            tileExtent(r.x, r.w, x + kTile), m_currentTile.h});
}

}  // namespace pellam
