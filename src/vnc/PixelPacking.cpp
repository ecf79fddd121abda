#include "vnc/PixelPacking.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace pellam {

namespace {

uint32_t maxPixel(const _rfbPixelFormat& f) {
    return uint32_t{f.redMax} << f.redShift | uint32_t{f.greenMax} << f.greenShift |
           uint32_t{f.blueMax} << f.blueShift;
}

}  // namespace

PixelPacking::PixelPacking(Kind kind, const _rfbPixelFormat& format)
    : m_kind(kind),
      m_packedSize(kind == Kind::Whole ? (format.bitsPerPixel + 7) / 8 : 3),
      m_serverSize((format.bitsPerPixel + 7) / 8),
      m_format(format) {}

PixelPacking PixelPacking::forZrle(const _rfbPixelFormat& f) {
    if (f.bitsPerPixel != 32 || !f.trueColour || f.depth > 24 || f.redShift > 31 ||
        f.greenShift > 31 || f.blueShift > 31)
        return {Kind::Whole, f};
    uint8_t bytes[4];
    store(maxPixel(f), bytes, 4, f.bigEndian);
    if (bytes[3] == 0)
        return {Kind::FirstThree, f};
    if (bytes[0] == 0)
        return {Kind::LastThree, f};
    return {Kind::Whole, f};
}

PixelPacking PixelPacking::forTight(const _rfbPixelFormat& f) {
    const bool rgb = f.bitsPerPixel == 32 && f.depth == 24 && f.trueColour && f.redMax == 255 &&
                     f.greenMax == 255 && f.blueMax == 255 && f.redShift <= 24 &&
                     f.greenShift <= 24 && f.blueShift <= 24;
    return {rgb ? Kind::Rgb : Kind::Whole, f};
}

void PixelPacking::unpack(const uint8_t* in, uint8_t* out) const {
    unpackRow(in, out, 1);
}

namespace {

uint32_t load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Byte shuffles that widen four three-byte pixels to four words; 0x80 gives a zero byte.
constexpr uint8_t kFirstThreeShuffle[16] = {0, 1, 2, 0x80, 3, 4,  5,  0x80,
                                            6, 7, 8, 0x80, 9, 10, 11, 0x80};
constexpr uint8_t kLastThreeShuffle[16] = {0x80, 0, 1, 2, 0x80, 3, 4,  5,
                                           0x80, 6, 7, 8, 0x80, 9, 10, 11};
constexpr uint8_t kReversedShuffle[16] = {2, 1, 0, 0x80, 5,  4,  3, 0x80,
                                          8, 7, 6, 0x80, 11, 10, 9, 0x80};

// Rows widened four pixels a step through one of those shuffles: each step loads 16 bytes for its
// 12, so it stops while 6 pixels (18 bytes) are still left; answers the pixels it widened.
#if defined(__x86_64__)
bool hasWideInstructions() {
    __builtin_cpu_init();  // this may run before the library's own detection
    return __builtin_cpu_supports("ssse3");
}

__attribute__((target("ssse3"))) std::size_t widenRowSsse3(const uint8_t* in, uint8_t* out,
                                                           std::size_t count,
                                                           const uint8_t (&shuffle)[16]) {
    const __m128i mask = _mm_loadu_si128(reinterpret_cast<const __m128i*>(shuffle));
    std::size_t i = 0;
    for (; i + 6 <= count; i += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 3 * i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_shuffle_epi8(v, mask));
    }
    return i;
}
#elif defined(__aarch64__)
bool hasWideInstructions() {
    return true;  // every AArch64 processor has NEON
}

// A table look-up answers 0 for an index past the table, as the shuffle does for 0x80.
std::size_t widenRowNeon(const uint8_t* in, uint8_t* out, std::size_t count,
                         const uint8_t (&shuffle)[16]) {
    const uint8x16_t mask = vld1q_u8(shuffle);
    std::size_t i = 0;
    for (; i + 6 <= count; i += 4) vst1q_u8(out + 4 * i, vqtbl1q_u8(vld1q_u8(in + 3 * i), mask));
    return i;
}
#else
bool hasWideInstructions() {
    return false;
}
#endif

bool g_wideInstructions = hasWideInstructions();

// The pixels of a row the wide instructions widened, when they are on.
std::size_t widenRowWide([[maybe_unused]] const uint8_t* in, [[maybe_unused]] uint8_t* out,
                         [[maybe_unused]] std::size_t count,
                         [[maybe_unused]] const uint8_t (&shuffle)[16]) {
    if (!g_wideInstructions)
        return 0;
#if defined(__x86_64__)
    return widenRowSsse3(in, out, count, shuffle);
#elif defined(__aarch64__)
    return widenRowNeon(in, out, count, shuffle);
#else
    return 0;
#endif
}

// Three-byte pixels widened to four, a word at a time, after those the wide instructions took:
// each pixel but the last reads four bytes (the fourth is its neighbour's first, dropped by
// `widen`); the last reads only its own three.
template <typename Widen>
void widenRow(const uint8_t* in, uint8_t* out, std::size_t count, const uint8_t (&shuffle)[16],
              Widen widen) {
    std::size_t i = widenRowWide(in, out, count, shuffle);
    for (; i + 1 < count; ++i) {
        const uint32_t v = widen(load32(in + 3 * i));
        std::memcpy(out + 4 * i, &v, 4);
    }
    if (i < count) {
        const uint8_t* p = in + 3 * i;
        const uint32_t last = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
        const uint32_t v = widen(last);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

}  // namespace

// One switch per row: the loops are the hot path of raw ZRLE tiles and Tight's copy filter.
void PixelPacking::unpackRow(const uint8_t* in, uint8_t* out, std::size_t count) const {
    constexpr bool kLittle = std::endian::native == std::endian::little;
    switch (m_kind) {
        case Kind::Whole:
            std::memcpy(out, in, count * static_cast<std::size_t>(m_serverSize));
            return;
        case Kind::FirstThree:
            if constexpr (kLittle) {  // bytes 0, 1, 2 and a zero byte
                widenRow(in, out, count, kFirstThreeShuffle,
                         [](uint32_t v) { return v & 0x00FFFFFFu; });
                return;
            }
            for (std::size_t i = 0; i < count; ++i, in += 3, out += 4)
                out[0] = in[0], out[1] = in[1], out[2] = in[2], out[3] = 0;
            return;
        case Kind::LastThree:
            if constexpr (kLittle) {  // a zero byte and bytes 0, 1, 2
                widenRow(in, out, count, kLastThreeShuffle, [](uint32_t v) { return v << 8; });
                return;
            }
            for (std::size_t i = 0; i < count; ++i, in += 3, out += 4)
                out[0] = 0, out[1] = in[0], out[2] = in[1], out[3] = in[2];
            return;
        case Kind::Rgb: {
            const int rs = m_format.redShift, gs = m_format.greenShift, bs = m_format.blueShift;
            const bool big = m_format.bigEndian;
            if (!big && rs == 16 && gs == 8 && bs == 0) {  // the usual layout: a byte shuffle
                if constexpr (kLittle) {                   // blue, green, red and a zero byte
                    widenRow(in, out, count, kReversedShuffle,
                             [](uint32_t v) { return __builtin_bswap32(v) >> 8; });
                    return;
                }
                for (std::size_t i = 0; i < count; ++i, in += 3, out += 4)
                    out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 0;
                return;
            }
            if (!big && kLittle) {
                for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) {
                    const uint32_t v =
                        uint32_t{in[0]} << rs | uint32_t{in[1]} << gs | uint32_t{in[2]} << bs;
                    std::memcpy(out, &v, 4);
                }
                return;
            }
            for (std::size_t i = 0; i < count; ++i, in += 3, out += 4) {
                const uint32_t v =
                    uint32_t{in[0]} << rs | uint32_t{in[1]} << gs | uint32_t{in[2]} << bs;
                const uint32_t first = big ? v >> 24 : v, last = big ? v : v >> 24;
                out[0] = static_cast<uint8_t>(first);
                out[1] = static_cast<uint8_t>(big ? v >> 16 : v >> 8);
                out[2] = static_cast<uint8_t>(big ? v >> 8 : v >> 16);
                out[3] = static_cast<uint8_t>(last);
            }
            return;
        }
    }
}

bool PixelPacking::wideInstructions() {
    return g_wideInstructions;
}

void PixelPacking::setWideInstructions(bool on) {
    g_wideInstructions = on && hasWideInstructions();
}

uint32_t PixelPacking::valueOf(const uint8_t* in, int bytes, bool bigEndian) {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        v |= uint32_t{in[i]} << shift;
    }
    return v;
}

void PixelPacking::store(uint32_t value, uint8_t* out, int bytes, bool bigEndian) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        out[i] = static_cast<uint8_t>(value >> shift);
    }
}

}  // namespace pellam
