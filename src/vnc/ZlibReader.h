// Zlib encoding: the rectangle's raw pixels, compressed through one stream that runs on from one
// rectangle to the next. A 4-byte length, then that many compressed bytes.
#pragma once

#include "vnc/CompressedRectReader.h"

namespace pellam {

inline constexpr int32_t rfbEncodingZlib = 6;

class ZlibReader : public CompressedRectReader {
public:
    using CompressedRectReader::CompressedRectReader;

private:
    std::size_t expectedInflatedLength() const override;
    std::size_t maxInflatedLength() const override { return expectedInflatedLength(); }
    bool decodeInflated(std::span<const uint8_t> pixels) override;
};

}  // namespace pellam
