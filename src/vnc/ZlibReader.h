// Zlib encoding: the rectangle's raw pixels, compressed through one stream that runs on from one
// rectangle to the next. A 4-byte length, then that many compressed bytes. Pixels of the frame
// buffer's own size for rows of its full width inflate straight into it.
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
    std::span<uint8_t> inflatePlace() override;
};

}  // namespace pellam
