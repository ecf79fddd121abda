#include "vnc/HextileReader.h"

#include <algorithm>

#include "core/FrameBuffer.h"

namespace pellam {

namespace {

constexpr int kTile = 16;

enum : uint8_t {
    HextileRaw = 1,
    HextileBackgroundSpecified = 2,
    HextileForegroundSpecified = 4,
    HextileAnySubrects = 8,
    HextileSubrectsColoured = 16,
};

uint16_t tileExtent(int rectStart, int rectSize, int tileStart) {
    return static_cast<uint16_t>(std::min(rectStart + rectSize - tileStart, kTile));
}

}  // namespace

RectReader* HextileReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    const _rfbRectangle& r = header.r;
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
    m_bpp = frameBuffer().serverBytesPerPixel();
    switch (state()) {
        case StateSubencoding:
            readSubencoding(bytes[0]);
            return true;
        case StateColors:
            if (!readColors(bytes))
                return true;
            break;
        default:
            if (!readTileData(bytes, length))
                return true;
            break;
    }
    if (state() != StateTileData)
        nextTile();
    return true;
}

void HextileReader::readSubencoding(uint8_t subencoding) {
    m_isRaw = subencoding & HextileRaw;
    m_bgSpecified = subencoding & HextileBackgroundSpecified;
    m_fgSpecified = subencoding & HextileForegroundSpecified;
    m_anySubRects = subencoding & HextileAnySubrects;
    m_subRectsColored = subencoding & HextileSubrectsColoured;
    if (m_isRaw) {
        setExpectedLength(m_currentTile.w * m_currentTile.h * m_bpp);
        setState(StateTileData);
        return;
    }
    setExpectedLength((m_bgSpecified ? m_bpp : 0) + (m_fgSpecified ? m_bpp : 0) +
                      (m_anySubRects ? 1 : 0));
    setState(StateColors);
}

bool HextileReader::readColors(const uint8_t* bytes) {
    const uint8_t* p = bytes;
    if (m_bgSpecified) {
        m_bgColor = readPixel(p, m_bpp);
        p += m_bpp;
    }
    if (m_fgSpecified) {
        m_fgColor = readPixel(p, m_bpp);
        p += m_bpp;
    }
    fillRect(m_currentTile, m_bgColor);
    if (m_anySubRects) {
        m_numSubRects = *p;
        setExpectedLength(static_cast<int>(m_numSubRects) * (m_subRectsColored ? 2 + m_bpp : 2));
        setState(StateTileData);
    }
    return true;
}

bool HextileReader::readTileData(const uint8_t* bytes, int length) {
    if (m_isRaw) {
        getRectFromBuffer({bytes, static_cast<std::size_t>(length)}, m_currentTile);
        setState(StateSubencoding);
        return true;
    }
    const uint8_t* p = bytes;
    for (uint32_t i = 0; i < m_numSubRects; ++i) {
        uint32_t color = m_fgColor;
        if (m_subRectsColored) {
            color = readPixel(p, m_bpp);
            p += m_bpp;
        }
        const int x = p[0] >> 4, y = p[0] & 0x0F;
        const int w = (p[1] >> 4) + 1, h = (p[1] & 0x0F) + 1;
        p += 2;
        if (x + w > m_currentTile.w || y + h > m_currentTile.h) {
            streamError("Subrectangle outside its rectangle");
            return false;
        }
        fillRect(
            {static_cast<uint16_t>(m_currentTile.x + x), static_cast<uint16_t>(m_currentTile.y + y),
             static_cast<uint16_t>(w), static_cast<uint16_t>(h)},
            color);
    }
    setState(StateSubencoding);
    return true;
}

void HextileReader::nextTile() {
    if (--m_numTiles == 0) {
        finishRectangle();
        return;
    }
    const _rfbRectangle& r = fburh().r;
    int x = m_currentTile.x + kTile;
    int y = m_currentTile.y;
    if (x >= r.x + r.w) {
        x = r.x;
        y += kTile;
    }
    m_currentTile = {static_cast<uint16_t>(x), static_cast<uint16_t>(y), tileExtent(r.x, r.w, x),
                     tileExtent(r.y, r.h, y)};
    setState(StateSubencoding);
    setExpectedLength(1);
}

}  // namespace pellam
