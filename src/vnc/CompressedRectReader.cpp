/*
 * Reads one rectangle of a zlib-compressed encoding in two steps: first the 4-byte big-endian
 * length, then that many bytes fed piece by piece into a stream kept from one rectangle to the
 * next. After each piece that still leaves more to come, the subclass may decode the front of the
 * inflated data early; the last piece hands the rest to decodeInflated.
 */
#include "vnc/CompressedRectReader.h"

#include "vnc/ZlibTexts.h"

namespace pellam {

RectReader* CompressedRectReader::initReader(const _rfbFramebufferUpdateRectHeader& header) {
    RectReader::initReader(header);
    // The first call to consumeBytes then receives exactly the 4 length bytes.
    setExpectedLength(4);
    setState(StateLength);
    // A stream that fails to set up is reported, but the reader is still returned.
    if (!m_stream.init())
        streamError(kZlibSetupError);
    return this;
}

bool CompressedRectReader::consumeBytes(const uint8_t* bytes, int length) {
    if (state() == StateLength) {
        // Big-endian. Example: bytes 00 00 01 00 give 256.
        const uint32_t compressed = static_cast<uint32_t>(bytes[0]) << 24 |
                                    static_cast<uint32_t>(bytes[1]) << 16 |
                                    static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
        m_pieces.start(m_stream, compressed, expectedInflatedLength(), maxInflatedLength(),
                       inflatePlace());
        setState(StateData);
        // Data of length 0 is an empty unit, offered at once.
        setExpectedLength(static_cast<int>(m_pieces.nextLength()));
        return true;
    }
    if (!m_pieces.take({bytes, static_cast<std::size_t>(length)})) {
        streamError(kCompressionError);
        return true;
    }
    // More is still to come, so whatever decodeSome is done with is discarded and the next piece
    // is asked for.
    if (m_pieces.nextLength() > 0) {
        m_pieces.discard(decodeSome(m_pieces.inflated()));
        setExpectedLength(static_cast<int>(m_pieces.nextLength()));
        return true;
    }
    // The rectangle is finished only when the final decode succeeds.
    if (decodeInflated(m_pieces.inflated()))
        finishRectangle();
    return true;
}

}  // namespace pellam
