#include "rdp/MPPCDecomp.h"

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
        : m_next(data.data()), m_end(data.data() + data.size()),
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
constexpr OffsetCode kOffsetCodes[8] = {
    offsetCode(3, 16, 2368), offsetCode(3, 16, 2368), offsetCode(3, 16, 2368),
    offsetCode(3, 16, 2368), offsetCode(4, 11, 320),  offsetCode(4, 11, 320),
    offsetCode(5, 8, 64),    offsetCode(5, 6, 0)};

// The `bits` of the table a byte each, so that the next token's position, on which every later
// token waits, comes from a shift instead of a load.
constexpr uint64_t kOffsetCodeBits = [] {
    uint64_t packed = 0;
    for (int i = 0; i < 8; ++i)
        packed |= uint64_t(kOffsetCodes[i].bits) << (8 * i);
    return packed;
}();

// Matches of 32,768 bytes or more (14 leading 1 bits in the length) are refused.
constexpr int kMaxLengthOnes = 13;

// How far past the end of a copy `copy_match_wide` may write.
constexpr int kCopySlack = 16;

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
    for (int at = 0; at < 64; at += 8 * bytes)
        repeat |= uint64_t(1) << at;
    const int step = 8 % bytes;
    return {(uint64_t(1) << (8 * bytes)) - 1, repeat, uint8_t(8 * step),
            uint8_t(8 * (bytes - step))};
}
constexpr Period kPeriods[8] = {{},        period(1), period(2), period(3),
                                period(4), period(5), period(6), period(7)};

// Copies `length` bytes from `offset` bytes back, forwards as if byte by byte (a short offset
// repeats its bytes), in 8-byte steps: it reads and writes up to kCopySlack bytes past the end of
// the copy, which the caller has room for. Offset 0 leaves the bytes as they are.
void copy_match_wide(uint8_t* dst, int offset, int length) {
    uint8_t* const end = dst + length;
    if (offset < 8) {
        if (offset == 0)
            return;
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
    // Each step reads only bytes that the steps before have finished. The second is taken
    // unconditionally: most copies are short, and a branch on their length costs more.
    const uint8_t* src = dst - offset;
    copy8(dst, src);
    copy8(dst + 8, src + 8);
    for (dst += 16, src += 16; dst < end; dst += 8, src += 8)
        copy8(dst, src);
}

// The same copy byte by byte, writing nothing past its end; the source may also lie after the
// destination (a copy that wrapped around the history).
void copy_match_exact(uint8_t* dst, const uint8_t* src, int length) {
    for (int i = 0; i < length; ++i)
        dst[i] = src[i];
}

} // namespace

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
    uint8_t* pos = start;
    BitReader bits(data);

    while (pos < limit && bits.remaining() >= 8) {
        bits.refill();
        const uint64_t w = bits.window();
        if ((w >> 62) != 3) {
            // A literal: 0 + 7 bits, or 10 + 7 bits for a byte with its top bit set.
            const int wide = int(w >> 63);
            *pos++ = uint8_t(uint8_t(w >> (56 - wide)) | (wide << 7));
            bits.consume(8 + wide);
            if (bits.remaining() < 0)
                return -1;
            continue;
        }
        const int codeIndex = int((w >> 59) & 7);
        const int codeBits = int((kOffsetCodeBits >> (8 * codeIndex)) & 0xFF);
        const OffsetCode& code = kOffsetCodes[codeIndex];
        const int offset = int((w >> code.shift) & code.mask) + code.base;
        // The length: 0 for 3, else n 1 bits, a 0, and n + 1 bits below a leading 1 (4 to 32,767).
        // `| 1` keeps an all-ones window defined.
        const uint64_t lw = w << codeBits;
        const int n = __builtin_clzll(~lw | 1);
        if (n > kMaxLengthOnes)
            return -1;
        const int length =
            n == 0 ? 3 : int((uint64_t(1) << (n + 1)) | ((lw << (n + 1)) >> (63 - n)));
        bits.consume(codeBits + (n == 0 ? 1 : 2 * n + 2));
        if (bits.remaining() < 0)
            return -1;  // the token ran past the data
        const std::ptrdiff_t room = limit - pos;
        if (length > room)
            return -1;  // more output than the packet announced
        std::ptrdiff_t from = (pos - hist) - offset;
        if (from >= 0 && length <= room - kCopySlack) {
            // The bytes after the copy may still be read by a copy that wraps around: they are
            // put back as they were.
            uint8_t after[kCopySlack];
            std::memcpy(after, pos + length, kCopySlack);
            copy_match_wide(pos, offset, length);
            pos += length;
            std::memcpy(pos, after, kCopySlack);
            continue;
        }
        // After an at-front packet the compressor still refers to the bytes at the end of the
        // history: a source before the start wraps around once. Offsets go up to 67,903, so
        // even the wrapped source can fall before the start; and it may not run past the end.
        if (from < 0)
            from += kMppcHistorySize;
        if (from < 0 || from + length > kMppcHistorySize)
            return -1;
        copy_match_exact(pos, hist + from, length);
        pos += length;
    }
    if (pos != limit)
        return -1;
    *out = start;
    decomp->histptr += uint32_t(expected_length);
    return 1;
}
