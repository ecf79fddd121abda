#include "rdp/MPPCDecomp.h"

#include <algorithm>
#include <cstring>

namespace {

// Bits are read most significant first through a 64-bit window: `window` holds `count` valid
// bits at its top, zeros below, so a peek past the end of the data reads zeros and the caller
// checks the bits it used against `remaining()` once per token.
class BitReader {
public:
    explicit BitReader(std::span<const uint8_t> data)
        : m_next(data.data()), m_end(data.data() + data.size()) {}

    void refill() {
        if (m_end - m_next >= 8) {
            uint64_t v;
            std::memcpy(&v, m_next, 8);
            m_window |= __builtin_bswap64(v) >> m_count;
            const int take = (63 - m_count) >> 3;
            m_next += take;
            m_count += take * 8;
            return;
        }
        while (m_count <= 56 && m_next < m_end) {
            m_window |= uint64_t(*m_next++) << (56 - m_count);
            m_count += 8;
        }
    }
    uint64_t window() const { return m_window; }
    int count() const { return m_count; }
    void consume(int bits) {
        m_window <<= bits;
        m_count -= bits;
    }
    // Bits not yet consumed; negative once a token used bits the data does not hold.
    int64_t remaining() const { return m_count + int64_t(m_end - m_next) * 8; }

private:
    const uint8_t* m_next;
    const uint8_t* m_end;
    uint64_t m_window = 0;
    int m_count = 0;
};

// Offset classes of the 64K variant by the number of leading 1 bits of the prefix (2 to 5):
// bits that follow the prefix and the base added to them.
struct OffsetClass {
    int prefix_bits;
    int value_bits;
    int base;
};
constexpr OffsetClass kOffsetClasses[4] = {{3, 16, 2368}, {4, 11, 320}, {5, 8, 64}, {5, 6, 0}};

// Matches of 32,768 bytes or more (14 leading 1 bits in the length) are refused.
constexpr int kMaxLengthOnes = 13;
// A 19-bit offset and a 28-bit length: the window is refilled only when it holds less.
constexpr int kLongestToken = 19 + 2 * kMaxLengthOnes + 2;

void copy_match(uint8_t* dst, const uint8_t* src, int length) {
    const std::ptrdiff_t distance = dst - src;
    if (distance >= length) {
        std::memcpy(dst, src, length);
    } else if (distance >= 8) {
        // Overlapping but at least a word apart: each 8-byte step reads bytes already final.
        int i = 0;
        for (; i + 8 <= length; i += 8)
            std::memcpy(dst + i, src + i, 8);
        for (; i < length; ++i)
            dst[i] = src[i];
    } else {
        // A short distance repeats its bytes; copied one by one, forwards.
        for (int i = 0; i < length; ++i)
            dst[i] = src[i];
    }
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
        if (bits.count() < kLongestToken)
            bits.refill();
        const uint64_t w = bits.window();
        if (!(w >> 63)) {  // 0 + 7 bits
            *pos++ = uint8_t(w >> 56);
            bits.consume(8);
            continue;
        }
        if (!((w >> 62) & 1)) {  // 10 + 7 bits
            *pos++ = uint8_t(0x80 | ((w >> 55) & 0x7F));
            bits.consume(9);
            if (bits.remaining() < 0)
                return -1;
            continue;
        }
        // Past five leading 1 bits the class is the same; `| 1` keeps an all-ones window defined.
        const int ones = std::min(__builtin_clzll(~w | 1), 5);
        const OffsetClass& cls = kOffsetClasses[ones - 2];
        const int offset =
            int((w << cls.prefix_bits) >> (64 - cls.value_bits)) + cls.base;
        bits.consume(cls.prefix_bits + cls.value_bits);

        const uint64_t lw = bits.window();
        int length;
        if (!(lw >> 63)) {
            length = 3;
            bits.consume(1);
        } else {
            const int n = __builtin_clzll(~lw | 1);
            if (n > kMaxLengthOnes)
                return -1;
            length = int((uint64_t(1) << (n + 1)) | ((lw << (n + 1)) >> (64 - (n + 1))));
            bits.consume(2 * n + 2);
        }
        if (bits.remaining() < 0)
            return -1;  // the token ran past the data
        if (length > limit - pos)
            return -1;  // more output than the packet announced
        // After an at-front packet the compressor still refers to the bytes at the end of the
        // history: a source before the start wraps around once. Offsets go up to 67,903, so
        // even the wrapped source can fall before the start; and it may not run past the end.
        std::ptrdiff_t from = (pos - hist) - offset;
        if (from < 0)
            from += kMppcHistorySize;
        if (from < 0 || from + length > kMppcHistorySize)
            return -1;
        copy_match(pos, hist + from, length);
        pos += length;
    }
    if (pos != limit)
        return -1;
    *out = start;
    decomp->histptr += uint32_t(expected_length);
    return 1;
}
