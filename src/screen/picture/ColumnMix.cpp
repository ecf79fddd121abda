#include "screen/picture/ColumnMix.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace pellam {

void mixColumnsPortable(const uint32_t* __restrict line, const int* __restrict at,
                        const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n) {
    for (std::size_t c = 0; c < n; ++c) {
        const uint32_t left = line[at[c]];
        const uint32_t right = line[at[c] + 1];
        const uint16_t* w = pair + 8 * c;
        uint32_t mixed = 0;
        for (int k = 0; k < 4; ++k) {
            const auto sum = static_cast<uint16_t>(((left >> (8 * k)) & 0xff) * w[k] +
                                                   ((right >> (8 * k)) & 0xff) * w[4 + k]);
            mixed |= static_cast<uint32_t>(sum >> 8) << (8 * k);
        }
        out[c] = mixed;
    }
}

#if defined(__x86_64__)

// One 8-byte load takes both pixels, widened to 16-bit lanes, which SSE2 multiplies.
void mixColumnsSse2(const uint32_t* __restrict line, const int* __restrict at,
                    const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n) {
    const __m128i zero = _mm_setzero_si128();
    // Column c's two pixels times their weights, in 16-bit lanes: left's four, then right's.
    const auto weighted = [&](std::size_t c) {
        const __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(line + at[c]));
        return _mm_mullo_epi16(_mm_unpacklo_epi8(both, zero),
                               _mm_loadu_si128(reinterpret_cast<const __m128i*>(pair + 8 * c)));
    };
    // Two columns' products summed left and right and cut back to a byte a lane.
    const auto mixed = [&](std::size_t c) {
        const __m128i first = weighted(c);
        const __m128i second = weighted(c + 1);
        return _mm_srli_epi16(
            _mm_add_epi16(_mm_unpacklo_epi64(first, second), _mm_unpackhi_epi64(first, second)), 8);
    };
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + c),
                         _mm_packus_epi16(mixed(c), mixed(c + 2)));
    for (; c < n; ++c) {
        const __m128i one = weighted(c);
        out[c] = static_cast<uint32_t>(_mm_cvtsi128_si32(
            _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(one, _mm_srli_si128(one, 8)), 8), zero)));
    }
}

void mixColumns(const uint32_t* __restrict line, const int* __restrict at,
                const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n) {
    mixColumnsSse2(line, at, pair, out, n);
}

#elif defined(__aarch64__)

// The same steps as the SSE2 form: both pixels in one 8-byte load, widened to 16-bit lanes.
void mixColumnsNeon(const uint32_t* __restrict line, const int* __restrict at,
                    const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n) {
    // Column c's two pixels times their weights, summed left and right: a 16-bit lane a byte.
    const auto mixed = [&](std::size_t c) {
        const uint8x8_t both = vld1_u8(reinterpret_cast<const uint8_t*>(line + at[c]));
        const uint16x8_t weighted = vmulq_u16(vmovl_u8(both), vld1q_u16(pair + 8 * c));
        return vadd_u16(vget_low_u16(weighted), vget_high_u16(weighted));
    };
    // Two columns cut back to a byte a lane.
    const auto two = [&](std::size_t c) {
        return vshrn_n_u16(vcombine_u16(mixed(c), mixed(c + 1)), 8);
    };
    auto* bytes = reinterpret_cast<uint8_t*>(out);
    std::size_t c = 0;
    for (; c + 4 <= n; c += 4) vst1q_u8(bytes + 4 * c, vcombine_u8(two(c), two(c + 2)));
    for (; c < n; ++c)
        vst1_lane_u32(out + c,
                      vreinterpret_u32_u8(vshrn_n_u16(vcombine_u16(mixed(c), mixed(c)), 8)), 0);
}

void mixColumns(const uint32_t* __restrict line, const int* __restrict at,
                const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n) {
    mixColumnsNeon(line, at, pair, out, n);
}

#else

void mixColumns(const uint32_t* __restrict line, const int* __restrict at,
                const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n) {
    mixColumnsPortable(line, at, pair, out, n);
}

#endif

}  // namespace pellam
