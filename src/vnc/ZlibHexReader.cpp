/*
 * Extends the Hextile reader with two states for tiles whose subencoding carries the ZlibRaw or
 * ZlibHex bit. First comes a 2-byte big-endian compressed length, then the compressed body, which
 * is inflated through the matching stream into m_newbuffer. The inflated bytes are then handed to
 * the Hextile raw or body readers. Tiles without those bits, or with the Raw bit set, take
 * Hextile's own path.
 */
#include "vnc/ZlibHexReader.h"

#include <algorithm>

#include "vnc/ZlibTexts.h"

namespace pellam {

RectReader* ZlibHexReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    // If either stream fails to set up, the base reader is still initialised with the header
    // before the error is reported.
    if (!m_rawStream.init() || !m_hexStream.init()) {
        RectReader::initReader(header);
        streamError(kZlibSetupError);
        return this;
    }
    return HextileReader::initReader(header);
}

void ZlibHexReader::startTile(uint8_t subencoding) {
    m_isZlibRaw = subencoding & HextileZlibRaw;
    m_isZlibHex = subencoding & HextileZlibHex;
    if ((subencoding & HextileRaw) || !(m_isZlibRaw || m_isZlibHex)) {
        HextileReader::startTile(subencoding);  // raw wins
        return;
    }
    readSubencoding(subencoding);
    setExpectedLength(2);
    setState(StateCompressedLength);
}

bool ZlibHexReader::consumeBytes(const uint8_t* bytes, int length) {
    const std::span<const uint8_t> unit(bytes, static_cast<std::size_t>(length));
    switch (state()) {
        case StateCompressedLength:
            expectTileEnd(std::size_t{bytes[0]} << 8 | bytes[1]);
            setState(StateCompressedTile);
            return true;
        case StateCompressedTile:
            // When another tile follows, the unit's last byte is kept out of the compressed data,
            // and endTile receives the whole unit.
            if (readCompressedTile(unit.first(unit.size() - (hasNextTile() ? 1 : 0))))
                endTile(unit);
            return true;
        default:
            return HextileReader::consumeBytes(bytes, length);
    }
}

bool ZlibHexReader::readCompressedTile(std::span<const uint8_t> compressed) {
    const std::size_t size = static_cast<std::size_t>(bpp());
    const _rfbRectangle& tile = currentTile();
    const std::size_t rawBytes = std::size_t{tile.w} * tile.h * size;
    // A Hextile body holds at most both colours, the count and 255 coloured subrectangles.
    const std::size_t limit = m_isZlibRaw ? rawBytes : 2 * size + 1 + 255 * (2 + size);
    InflateStream& stream = m_isZlibHex ? m_hexStream : m_rawStream;
    m_newbuffer.grow(std::min(rawBytes, limit), 0);
    // Inflation is capped at the limit. An empty result means zlib refused the data or it would
    // pass the limit, and otherwise it holds the number of bytes produced.
    const auto produced = stream.inflateInto(compressed, m_newbuffer, 0, limit);
    if (!produced) {
        streamError(kCompressionError);
        return false;
    }
    std::span<const uint8_t> body(m_newbuffer.data(), *produced);
    if (m_isZlibRaw)
        return getTileFromBuffer(body);
    return readColors(body) && (!anySubRects() || readSubrects(body));
}

}  // namespace pellam
