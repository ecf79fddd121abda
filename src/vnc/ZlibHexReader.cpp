#include "vnc/ZlibHexReader.h"

#include <algorithm>

#include "core/FrameBuffer.h"
#include "vnc/ZlibTexts.h"

namespace pellam {

namespace {

constexpr int kTile = 16;
constexpr const char* kSubrectOutside = "Subrectangle outside its rectangle";

enum : uint8_t {
    HextileRaw = 1,
    HextileBackgroundSpecified = 2,
    HextileForegroundSpecified = 4,
    HextileAnySubrects = 8,
    HextileSubrectsColoured = 16,
    HextileZlibRaw = 32,
    HextileZlibHex = 64,
};

uint16_t tileExtent(int rectStart, int rectSize, int tileStart) {
    return static_cast<uint16_t>(std::min(rectStart + rectSize - tileStart, kTile));
}

}  // namespace

RectReader* ZlibHexReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    if (!m_rawStream.init() || !m_hexStream.init()) {
        streamError(kZlibSetupError);
        return this;
    }
    const _rfbRectangle& r = header.r;
    m_numTiles = static_cast<uint32_t>((r.w + kTile - 1) / kTile) *
                 static_cast<uint32_t>((r.h + kTile - 1) / kTile);
    if (m_numTiles == 0) {
        finishRectangle();
        return this;
    }
    m_currentTile = {r.x, r.y, tileExtent(r.x, r.w, r.x), tileExtent(r.y, r.h, r.y)};
    setExpectedLength(1);
    setState(StateSubencoding);
    return this;
}

bool ZlibHexReader::consumeBytes(const uint8_t* bytes, int length) {
    m_bpp = frameBuffer().serverBytesPerPixel();
    std::span<const uint8_t> unit(bytes, static_cast<std::size_t>(length));
    switch (state()) {
        case StateSubencoding:
            readSubencoding(bytes[0]);
            return true;
        case StateColors:
            if (readColors(unit) && state() != StateTileData)
                endTile();
            return true;
        case StateTileData:
            if (m_isRaw) {
                getRectFromBuffer(unit, m_currentTile);
                endTile();
            } else if (readSubrects(unit)) {
                endTile();
            }
            return true;
        case StateCompressedLength:
            setExpectedLength(bytes[0] << 8 | bytes[1]);
            setState(StateCompressedTile);
            return true;
        default:
            if (readCompressedTile(unit))
                endTile();
            return true;
    }
}

void ZlibHexReader::readSubencoding(uint8_t subencoding) {
    m_isRaw = subencoding & HextileRaw;
    m_bgSpecified = subencoding & HextileBackgroundSpecified;
    m_fgSpecified = subencoding & HextileForegroundSpecified;
    m_anySubRects = subencoding & HextileAnySubrects;
    m_subRectsColored = subencoding & HextileSubrectsColoured;
    m_isZlibRaw = subencoding & HextileZlibRaw;
    m_isZlibHex = subencoding & HextileZlibHex;
    if (m_isRaw) {
        setExpectedLength(m_currentTile.w * m_currentTile.h * m_bpp);
        setState(StateTileData);
    } else if (m_isZlibRaw || m_isZlibHex) {
        setExpectedLength(2);
        setState(StateCompressedLength);
    } else {
        setExpectedLength((m_bgSpecified ? m_bpp : 0) + (m_fgSpecified ? m_bpp : 0) +
                          (m_anySubRects ? 1 : 0));
        setState(StateColors);
    }
}

bool ZlibHexReader::readColors(std::span<const uint8_t>& body) {
    const std::size_t bpp = static_cast<std::size_t>(m_bpp);
    const std::size_t need =
        (m_bgSpecified ? bpp : 0) + (m_fgSpecified ? bpp : 0) + (m_anySubRects ? 1 : 0);
    if (body.size() < need) {
        streamError(kShortData);
        return false;
    }
    const uint8_t* p = body.data();
    if (m_bgSpecified) {
        m_bgColor = readPixel(p, m_bpp);
        p += bpp;
    }
    if (m_fgSpecified) {
        m_fgColor = readPixel(p, m_bpp);
        p += bpp;
    }
    fillRect(m_currentTile, m_bgColor);
    if (m_anySubRects) {
        m_numSubRects = *p;
        setExpectedLength(static_cast<int>(m_numSubRects) * (m_subRectsColored ? 2 + m_bpp : 2));
        setState(StateTileData);
    }
    body = body.subspan(need);
    return true;
}

bool ZlibHexReader::readSubrects(std::span<const uint8_t> body) {
    const std::size_t each = m_subRectsColored ? 2 + static_cast<std::size_t>(m_bpp) : 2;
    if (body.size() < m_numSubRects * each) {
        streamError(kShortData);
        return false;
    }
    const uint8_t* p = body.data();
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
            streamError(kSubrectOutside);
            return false;
        }
        fillRect(
            {static_cast<uint16_t>(m_currentTile.x + x), static_cast<uint16_t>(m_currentTile.y + y),
             static_cast<uint16_t>(w), static_cast<uint16_t>(h)},
            color);
    }
    return true;
}

bool ZlibHexReader::readCompressedTile(std::span<const uint8_t> compressed) {
    const std::size_t bpp = static_cast<std::size_t>(m_bpp);
    const std::size_t rawBytes = std::size_t{m_currentTile.w} * m_currentTile.h * bpp;
    // A Hextile body holds at most both colours, the count and 255 coloured subrectangles.
    const std::size_t limit = m_isZlibRaw ? rawBytes : 2 * bpp + 1 + 255 * (2 + bpp);
    InflateStream& stream = m_isZlibHex ? m_hexStream : m_rawStream;
    m_newbuffer.grow(std::min(rawBytes, limit), 0);
    const auto produced = stream.inflateInto(compressed, m_newbuffer, 0, limit);
    if (!produced) {
        streamError(kCompressionError);
        return false;
    }
    std::span<const uint8_t> inflated(m_newbuffer.data(), *produced);
    const auto body = &inflated;
    if (m_isZlibRaw) {
        if (body->size() < rawBytes) {
            streamError(kShortData);
            return false;
        }
        getRectFromBuffer(*body, m_currentTile);
        return true;
    }
    m_numSubRects = 0;
    if (!readColors(*body))
        return false;
    return !m_anySubRects || readSubrects(*body);
}

void ZlibHexReader::endTile() {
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
