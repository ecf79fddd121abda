#include "rdp/MPPCDecomp.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// Bits are read most significant first through a 64-bit window: `window` holds `count` valid
// bits at its top, and below them only further bits of the data or zeros, so a peek past the end
// of the data reads zeros. `remaining()` counts the bits not yet consumed; the caller checks it
// once per token, and it turns negative once a token used bits the data does not hold.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data)
        : m_next(data.data()),
          m_end(data.data() + data.size()),
          m_remaining(int64_t(data.size()) * 8) {}

    // Fills the window to at least 56 bits, or with all the data that is left.
    void refill() {
        if (m_end - m_next >= 8) {
            uint64_t v;
            std::memcpy(&v, m_next, 8);
            m_window |= __builtin_bswap64(v) >> m_count;
            m_next += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        while (m_count <= 56 && m_next < m_end) {
            m_window |= uint64_t(*m_next++) << (56 - m_count);
            m_count += 8;
        }
    }
    uint64_t window() const { return m_window; }
    void consume(int bits) {
        m_window <<= bits;
        m_count -= bits;
        m_remaining -= bits;
    }
    int64_t remaining() const { return m_remaining; }

private:
    const uint8_t* m_next;
    const uint8_t* m_end;
    uint64_t m_window = 0;
    int m_count = 0;
    int64_t m_remaining;
};

// The offset of a copy in the 64K variant, by the five bits at the top of the window (the first
// two are 1): prefix 110 + 16 bits + 2368, 1110 + 11 bits + 320, 11110 + 8 bits + 64,
// 11111 + 6 bits. `bits` is the prefix and the value together, which end `shift` bits above the
// bottom of the window.
struct OffsetCode {
    uint8_t bits;
    uint8_t shift;
    uint16_t mask;
    uint16_t base;
};
constexpr OffsetCode offsetCode(int prefix, int valueBits, int base) {
    return {uint8_t(prefix + valueBits), uint8_t(64 - prefix - valueBits),
            uint16_t((1u << valueBits) - 1), uint16_t(base)};
}
constexpr OffsetCode kOffsetCodes[8] = {offsetCode(3, 16, 2368), offsetCode(3, 16, 2368),
                                        offsetCode(3, 16, 2368), offsetCode(3, 16, 2368),
                                        offsetCode(4, 11, 320),  offsetCode(4, 11, 320),
                                        offsetCode(5, 8, 64),    offsetCode(5, 6, 0)};

// The `bits` of the table a byte each, so that the next token's position, on which every later
// token waits, comes from a shift instead of a load.
constexpr uint64_t kOffsetCodeBits = [] {
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i) packed |= uint64_t(kOffsetCodes[i].bits) << (8 * i);
    return packed;
}();

// Matches of 32,768 bytes or more (14 leading 1 bits in the length) are refused.
constexpr int kMaxLengthOnes = 13;

// How far past the end of a token its stores may write: a literal or a short copy is one 16-byte
// store, and `copy_match_wide` writes in 8-byte steps.
constexpr int kSlack = 16;

inline void copy8(uint8_t* dst, const uint8_t* src) {
    uint64_t v;
    std::memcpy(&v, src, 8);
    std::memcpy(dst, &v, 8);
}

// A period of 1 to 7 bytes repeated over a 64-bit word (byte i of the output in bits 8i to 8i + 7,
// as the word is loaded and stored on this little-endian target): the mask that keeps one period
// of a loaded word and the multiplier that repeats it; and the shifts that turn the word for one
// 8-byte step into the word for the next, which starts 8 mod period bytes further into the period.
static_assert(std::endian::native == std::endian::little);
struct Period {
    uint64_t mask;
    uint64_t repeat;
    uint8_t right;
    uint8_t left;
};
constexpr Period period(int bytes) {
    uint64_t repeat = 0;
    for (int at = 0; at < 64; at += 8 * bytes) repeat |= uint64_t(1) << at;
    const int step = 8 % bytes;
    return {(uint64_t(1) << (8 * bytes)) - 1, repeat, uint8_t(8 * step),
            uint8_t(8 * (bytes - step))};
}
constexpr Period kPeriods[8] = {{},        period(1), period(2), period(3),
                                period(4), period(5), period(6), period(7)};

// Copies `length` bytes from `offset` (1 or more) bytes back, forwards as if byte by byte (a short
// offset repeats its bytes), in 8-byte steps: it reads and writes up to kSlack bytes past the end
// of the copy, which the caller has room for.
void copy_match_wide(uint8_t* dst, int offset, int length) {
    uint8_t* const end = dst + length;
    if (offset < 8) {
        const Period& p = kPeriods[offset];
        uint64_t word;
        std::memcpy(&word, dst - offset, 8);
        word = (word & p.mask) * p.repeat;
        do {
            std::memcpy(dst, &word, 8);
            dst += 8;
            word = (word >> p.right) | (word << p.left);
        } while (dst < end);
        return;
    }
    // Each step reads only bytes that the steps before have finished.
    const uint8_t* src = dst - offset;
    for (; dst < end; dst += 8, src += 8) copy8(dst, src);
}

}  // namespace

void mppc_init(_mppc_decomp* decomp) {
    std::memset(decomp->hist, 0, sizeof decomp->hist);
    decomp->histptr = 0;
}

int mppc_decompress(_mppc_decomp* decomp, std::span<const uint8_t> data, int expected_length,
                    int flags, const uint8_t** out) {
    if (flags & MPPC_FLAG_FLUSHED)
        mppc_init(decomp);
    if (!(flags & MPPC_FLAG_COMPRESSED))
        return -1;
    if (flags & MPPC_FLAG_AT_FRONT)
        decomp->histptr = 0;
    if (expected_length < 0 || decomp->histptr > uint32_t(kMppcHistorySize) ||
        expected_length > kMppcHistorySize - int(decomp->histptr))
        return -1;

    uint8_t* const hist = decomp->hist;
    uint8_t* const start = hist + decomp->histptr;
    uint8_t* const limit = start + expected_length;  // at most the end of the history
    // Stores run up to kSlack bytes past their token, within the output: what they overwrite
    // ahead of the output may still be read by a copy that wraps around, or by one from offset 0,
    // as the previous pass through the history left it, which `ahead` keeps.
    std::memcpy(decomp->ahead, start, std::size_t(expected_length));
    const auto byteAt = [&](std::ptrdiff_t at, const uint8_t* pos) {
        return at >= pos - hist && at < limit - hist ? decomp->ahead[at - (start - hist)]
                                                     : hist[at];
    };
    // Below this the output has room for a store of kSlack bytes.
    uint8_t* const roomy = expected_length >= kSlack ? limit - kSlack : start;
    uint8_t* pos = start;
    BitReader bits(data);

    while (pos < limit && bits.remaining() >= 8) {
        bits.refill();
        const uint64_t w = bits.window();
        // Literals and copies come about equally often and in no order a branch predictor can
        // learn: both are decoded, and the one the window holds is chosen with masks (branches
        // on it, which the compiler makes of selections, cost more than the decoding).
        const bool isCopy = (w >> 62) == 3;
        const uint64_t copyMask = uint64_t(0) - isCopy;
        // A literal: 0 + 7 bits, or 10 + 7 bits for a byte with its top bit set.
        const int wide = int(w >> 63);
        const uint64_t literal = uint8_t(uint8_t(w >> (56 - wide)) | (wide << 7));
        // A copy: the offset, then the length: 0 for 3, else n 1 bits, a 0, and n + 1 bits below
        // a leading 1 (4 to 32,767); for n = 0 the same formula gives 2 or 3, and `| 1` makes it
        // 3. `| 1` also keeps an all-ones window defined.
        const int codeIndex = int((w >> 59) & 7);
        const int codeBits = int((kOffsetCodeBits >> (8 * codeIndex)) & 0xFF);
        const OffsetCode& code = kOffsetCodes[codeIndex];
        const int copyOffset = int((w >> code.shift) & code.mask) + code.base;
        const uint64_t lw = w << codeBits;
        const int ones = __builtin_clzll(~lw | 1);
        if (ones > kMaxLengthOnes && isCopy)
            return -1;
        // A literal's window holds anything after its byte: bounded, its length stays defined.
        const int n = std::min(ones, kMaxLengthOnes);
        const int copyLength =
            int((uint64_t(2) << n) | ((lw << (n + 1)) >> (63 - n)) | uint64_t(n == 0));
        const int copyBits = codeBits + 2 * n + 2 - (n == 0);

        const int literalBits = 8 + wide;
        bits.consume(literalBits + ((copyBits - literalBits) & int(copyMask)));
        if (bits.remaining() < 0)
            return -1;  // the token ran past the data
        const int length = 1 + ((copyLength - 1) & int(copyMask));
        if (length > limit - pos)
            return -1;  // more output than the packet announced
        const std::ptrdiff_t from = (pos - hist) - copyOffset;
        // Most tokens: a literal, or a copy of at most kSlack bytes that reads only bytes before
        // the output, as one store of kSlack bytes.
        const int shortCopy = (from >= 0) & (copyOffset >= copyLength) & (copyLength <= kSlack);
        if ((int(pos < roomy) & (shortCopy | !isCopy)) != 0) {
            const uint8_t* src = hist + (from & std::ptrdiff_t(copyMask));
            uint64_t lo, hi;
            std::memcpy(&lo, src, 8);
            std::memcpy(&hi, src + 8, 8);
            lo = (lo & copyMask) | (literal & ~copyMask);
            hi &= copyMask;
            std::memcpy(pos, &lo, 8);
            std::memcpy(pos + 8, &hi, 8);
            pos += length;
            continue;
        }
        if (!isCopy) {
            *pos++ = uint8_t(literal);
            continue;
        }
        if (from >= 0 && copyOffset > 0 && copyLength <= limit - pos - kSlack) {
            copy_match_wide(pos, copyOffset, copyLength);
            pos += copyLength;
            continue;
        }
        // A copy from offset 0, one near the end of the output, or one whose source lies before
        // the start: after an at-front packet the compressor still refers to the bytes at the end
        // of the history, and the source wraps around once. Offsets go up to 67,903, so even the
        // wrapped source can fall before the start; and it may not run past the end.
        std::ptrdiff_t at = from < 0 ? from + kMppcHistorySize : from;
        if (at < 0 || at + copyLength > kMppcHistorySize)
            return -1;
        for (int i = 0; i < copyLength; ++i, ++at, ++pos) *pos = byteAt(at, pos);
    }
    if (pos != limit)
        return -1;
    *out = start;
    decomp->histptr += uint32_t(expected_length);
    return 1;
}
