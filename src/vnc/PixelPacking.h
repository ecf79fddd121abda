// How ZRLE (CPIXEL) and Tight (TPIXEL) send a pixel of the server's format in fewer bytes, and how
// such a packed pixel becomes the server pixel it stands for: the bytes a raw pixel of the same
// colour would have arrived as, so it goes through the same pixel operations as raw pixels.
//
// ZRLE leaves out the unused byte of a 32-bit true-colour pixel of depth 24 or less: the first
// three bytes in the pixel's byte order when the colour lies in them, else the last three. Tight
// sends red, green and blue bytes for a 32-bit pixel of depth 24 with 8-bit components; their place
// in the pixel comes from the format's shifts and byte order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/bytes/RfbTypes.h"

namespace pellam {

class PixelPacking {
public:
    static PixelPacking forZrle(const _rfbPixelFormat& format);
    static PixelPacking forTight(const _rfbPixelFormat& format);

    // Bytes of one packed pixel, and of the server pixel it becomes.
    int packedSize() const { return m_packedSize; }
    int serverSize() const { return m_serverSize; }
    bool isWhole() const { return m_kind == Kind::Whole; }
    bool isRgb() const { return m_kind == Kind::Rgb; }

    // Writes the server pixel of the packed pixel at `in` to `out` (serverSize() bytes).
    void unpack(const uint8_t* in, uint8_t* out) const;
    // The same for `count` packed pixels in a row.
    void unpackRow(const uint8_t* in, uint8_t* out, std::size_t count) const;
    // The server pixel of a packed pixel of 3 bytes as the host-order value of its 4 bytes: the
    // one-pixel path of runs and palettes, kept free of the row loop's set-up.
    uint32_t widenedValue(const uint8_t* in) const {
        if constexpr (std::endian::native == std::endian::little) {
            const uint32_t v = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16;
            if (m_kind == Kind::FirstThree)
                return v;
            if (m_kind == Kind::LastThree)
                return v << 8;
        }
        uint8_t server[4];
        unpack(in, server);
        uint32_t v;
        std::memcpy(&v, server, 4);
        return v;
    }

    // Whether rows of three-byte pixels are widened four pixels at a time with the processor's
    // vector instructions (SSSE3 on x86-64 where it has them, NEON on aarch64): when it has them,
    // unless turned off (the tests check the portable path that way).
    static bool wideInstructions();
    static void setWideInstructions(bool on);

    // A pixel value of `bytes` (1, 2 or 4) in the format's byte order, and back.
    static uint32_t valueOf(const uint8_t* in, int bytes, bool bigEndian);
    static void store(uint32_t value, uint8_t* out, int bytes, bool bigEndian);

private:
    enum class Kind { Whole, FirstThree, LastThree, Rgb };
    PixelPacking(Kind kind, const _rfbPixelFormat& format);

    Kind m_kind;
    int m_packedSize;
    int m_serverSize;
    _rfbPixelFormat m_format;
};

}  // namespace pellam
