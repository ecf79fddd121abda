// The reader of the encodings whose rectangle is a 4-byte length and that many bytes of one zlib
// stream that runs on from one rectangle to the next: Zlib (the rectangle's raw pixels) and ZRLE
// (its tiles). The data is inflated piece by piece as it arrives; the subclass may decode the
// front of what was inflated so far after each piece, and decodes the rest once all of it is in.
#pragma once

#include <cstddef>
#include <span>

#include "vnc/InflateChunks.h"
#include "vnc/InflateStream.h"
#include "vnc/RectReader.h"

namespace pellam {

class CompressedRectReader : public RectReader {
public:
    using RectReader::RectReader;
    RectReader* initReader(const _rfbFramebufferUpdateRectHeader& header) override;
    bool consumeBytes(const uint8_t* bytes, int length) override;

protected:
    // The length the rectangle's data should inflate to, and the most it may inflate to.
    virtual std::size_t expectedInflatedLength() const = 0;
    virtual std::size_t maxInflatedLength() const = 0;
    // Decodes the rectangle from all its data inflated; false after a stream error.
    virtual bool decodeInflated(std::span<const uint8_t> data) = 0;
    // Decodes what it can from the front of the data inflated so far, with more still to come;
    // answers how many bytes it is done with, which decodeInflated() then no longer sees. None by
    // default.
    virtual std::size_t decodeSome(std::span<const uint8_t> /*data*/) { return 0; }
    // Where the data may inflate to in place of the reader's own buffer: room for
    // maxInflatedLength() bytes, or none (the default).
    virtual std::span<uint8_t> inflatePlace() { return {}; }

private:
    enum : int { StateLength = 0, StateData = 1 };

    InflateStream m_stream;
    InflateChunks m_pieces;
};

}  // namespace pellam
