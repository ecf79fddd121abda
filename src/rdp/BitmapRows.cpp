/*
 * Converts rows of wire pixels into 32-bit frame-buffer pixels: 24-bit colours are merged into the
 * low three bytes of pixels already in dst, and 8-bit indices are looked up in a 256-entry
 * palette. bitmap_row_bgr24 hands rows of 16 or more pixels to an SSSE3 or NEON loop. That loop
 * converts whole blocks of 16 and passes the remainder to the portable loop. The AVX-512 palette
 * path first needs the palette split into byte planes by bitmap_palette_planes_vbmi, then converts
 * whole rows 64 indices at a time, masking the last step. The feature checks are made once and
 * cached in function statics.
 */
#include "rdp/BitmapRows.h"

#include "rdp/UnalignedBytes.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics start from deliberately undefined vectors, which its own
// uninitialised-value warnings then report inside the header.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

namespace {

// The top byte of a pixel word, the one the 24-bit conversions keep from dst.
constexpr uint32_t kSpareByte = 0xFF000000u;

} // namespace

void bitmap_row_bgr24_portable(uint8_t* dst, const uint8_t* src, int n) {
    int i = 0;
    // Four bytes read per pixel while a fourth source byte exists; the last pixel reads three.
    for (; i + 1 < n; ++i)
        store32(dst + i * 4, (load32(dst + i * 4) & kSpareByte) | (load32(src + i * 3) & ~kSpareByte));
    // The tail builds the last pixel from three single bytes, so exactly 3n source bytes are read;
    // with n = 1 the first loop does not run and only s[0] to s[2] are touched.
    for (; i < n; ++i) {
        const uint8_t* s = src + i * 3;
        store32(dst + i * 4, (load32(dst + i * 4) & kSpareByte) | s[0] | s[1] << 8 | uint32_t(s[2]) << 16);
    }
}

void bitmap_row_palette_portable(uint8_t* dst, const uint8_t* src, int n, const uint32_t* palette) {
    int i = 0;
    for (; i + 4 <= n; i += 4) {  // two pixels a store
        store64(dst + i * 4, palette[src[i]] | uint64_t(palette[src[i + 1]]) << 32);
        store64(dst + i * 4 + 8, palette[src[i + 2]] | uint64_t(palette[src[i + 3]]) << 32);
    }
    // Up to three pixels remain; with n = 7, one block of four is stored and then three single
    // pixels.
    for (; i < n; ++i)
        store32(dst + i * 4, palette[src[i]]);
}

void bitmap_row_bgr24(uint8_t* dst, const uint8_t* src, int n) {
#if defined(__x86_64__)
    // The vector loop works in blocks of 16, so shorter rows gain nothing from it.
    if (n >= 16 && bitmap_rows_have_ssse3())
        return bitmap_row_bgr24_ssse3(dst, src, n);
#elif defined(__aarch64__)
    // NEON needs no run-time check here.
    if (n >= 16)
        return bitmap_row_bgr24_neon(dst, src, n);
#endif
    bitmap_row_bgr24_portable(dst, src, n);
}

#if defined(__aarch64__)

// vld3q splits 48 source bytes into three 16-byte planes and vld4q splits 64 destination bytes
// into four; only the first three planes are replaced, so vst4q writes the fourth byte of each
// pixel back unchanged.
void bitmap_row_bgr24_neon(uint8_t* dst, const uint8_t* src, int n) {
    int i = 0;
    for (; i + 16 <= n; i += 16) {  // 48 source bytes, 16 pixels, each byte plane in a register
        const uint8x16x3_t colour = vld3q_u8(src + i * 3);
        uint8x16x4_t pixels = vld4q_u8(dst + i * 4);
        pixels.val[0] = colour.val[0];
        pixels.val[1] = colour.val[1];
        pixels.val[2] = colour.val[2];
        vst4q_u8(dst + i * 4, pixels);
    }
    // The remaining n mod 16 pixels; with n = 37, two blocks of 16 and then 5 pixels in the
    // portable loop.
    bitmap_row_bgr24_portable(dst + i * 4, src + i * 3, n - i);
}

#endif

#if defined(__x86_64__)

namespace {

// The byte order that makes the AVX-512 unpacks, which work within 128-bit lanes, leave 16
// consecutive pixels in each result: position 16 * lane + 4 * result + k takes index
// 16 * result + 4 * lane + k.
constexpr std::array<uint8_t, 64> kLaneOrder = [] {
    std::array<uint8_t, 64> order{};
    for (int j = 0; j < 64; ++j)
        order[size_t(j)] = uint8_t(16 * ((j / 4) % 4) + 4 * (j / 16) + j % 4);
    return order;
}();

} // namespace

bool bitmap_rows_have_ssse3() {
    // A function-local static, so the CPU is queried only on the first call.
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

__attribute__((target("ssse3"))) void bitmap_row_bgr24_ssse3(uint8_t* dst, const uint8_t* src, int n) {
    // Spreads four 3-byte colours into four 4-byte slots; the -1 entries zero each fourth byte so
    // the OR below can take it from dst.
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i spare = _mm_set1_epi32(int(kSpareByte));
    int i = 0;
    for (; i + 16 <= n; i += 16) {  // 48 source bytes, 16 pixels
        const uint8_t* s = src + i * 3;
        // The three loads cover exactly the block's 48 bytes, so nothing past 3n is read.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        // Each entry takes the 12 source bytes starting at 12k: bytes 0 to 11 of a, then 12 to 27
        // from the alignr by 12, 24 to 39 from the alignr by 8, and 36 to 47 from shifting c right
        // by 4.
        const __m128i colours[4] = {
            _mm_shuffle_epi8(a, spread),
            _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread),
            _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread),
            _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread),
        };
        for (int k = 0; k < 4; ++k) {
            auto* d = reinterpret_cast<__m128i*>(dst + (i + 4 * k) * 4);
            // Load-and-modify keeps the existing top byte of each of the four pixels.
            _mm_storeu_si128(d, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(d), spare), colours[k]));
        }
    }
    bitmap_row_bgr24_portable(dst + i * 4, src + i * 3, n - i);
}

bool bitmap_rows_have_vbmi() {
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vbmi");
    return has;
}

#define PELLAM_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// The palette must hold 256 entries, read as 16 loads of 16. Shifting right by 8k and truncating
// each 32-bit entry to a byte leaves byte k of 16 entries. The aligned 16-byte store holds because
// each plane is 64-byte aligned and the offsets are multiples of 16.
PELLAM_VBMI void bitmap_palette_planes_vbmi(const uint32_t* palette, PalettePlanes* out) {
    for (int j = 0; j < 16; ++j) {
        const __m512i entries = _mm512_loadu_si512(palette + 16 * j);
        for (int k = 0; k < 4; ++k)
            _mm_store_si128(reinterpret_cast<__m128i*>(out->plane[k] + 16 * j),
                            _mm512_cvtepi32_epi8(_mm512_srli_epi32(entries, 8 * k)));
    }
}

namespace {

// Byte k of the palette entries of 64 indices: the two permutes look up entries 0-127 and
// 128-255, and the index's top bit picks between them.
PELLAM_VBMI inline __m512i palette_byte(const PalettePlanes& planes, int k, __m512i index, __mmask64 upper) {
    const uint8_t* p = planes.plane[k];
    // The permute uses only the low 7 bits of each index; index 200 selects byte 72 of each pair,
    // and its set top bit picks the p + 128 result, which is plane byte 200.
    const __m512i low = _mm512_permutex2var_epi8(_mm512_load_si512(p), index, _mm512_load_si512(p + 64));
    const __m512i high = _mm512_permutex2var_epi8(_mm512_load_si512(p + 128), index, _mm512_load_si512(p + 192));
    return _mm512_mask_blend_epi8(upper, low, high);
}

// One row of n indices, 64 at a time.
PELLAM_VBMI inline void palette_row(uint8_t* dst, const uint8_t* src, int n, const PalettePlanes& planes,
                                    __m512i order) {
    for (int i = 0; i < n; i += 64) {
        // The last step's lanes past n are neither read nor written.
        const int left = n - i;
        // The branch avoids a 64-bit shift by 64; with 5 indices left the mask is 0b11111.
        const __mmask64 live = left >= 64 ? ~__mmask64(0) : (__mmask64(1) << left) - 1;
        // Dead lanes load as index 0, so nothing past n is read. The permute arranges the indices
        // so that, after the in-lane unpacks, each store receives 16 consecutive pixels.
        const __m512i index = _mm512_permutexvar_epi8(order, _mm512_maskz_loadu_epi8(live, src + i));
        const __mmask64 upper = _mm512_movepi8_mask(index);
        const __m512i b0 = palette_byte(planes, 0, index, upper);
        const __m512i b1 = palette_byte(planes, 1, index, upper);
        const __m512i b2 = palette_byte(planes, 2, index, upper);
        const __m512i b3 = palette_byte(planes, 3, index, upper);
        const __m512i low01 = _mm512_unpacklo_epi8(b0, b1), high01 = _mm512_unpackhi_epi8(b0, b1);
        const __m512i low23 = _mm512_unpacklo_epi8(b2, b3), high23 = _mm512_unpackhi_epi8(b2, b3);
        uint8_t* d = dst + i * 4;
        // Store r holds pixels 16r to 16r + 15, so bits 16r upward of live select them; with 20
        // indices left the first store is full, the second writes 4 pixels and the last two write
        // nothing.
        _mm512_mask_storeu_epi32(d, __mmask16(live), _mm512_unpacklo_epi16(low01, low23));
        _mm512_mask_storeu_epi32(d + 64, __mmask16(live >> 16), _mm512_unpackhi_epi16(low01, low23));
        _mm512_mask_storeu_epi32(d + 128, __mmask16(live >> 32), _mm512_unpacklo_epi16(high01, high23));
        _mm512_mask_storeu_epi32(d + 192, __mmask16(live >> 48), _mm512_unpackhi_epi16(high01, high23));
    }
}

} // namespace

PELLAM_VBMI void bitmap_rows_palette_vbmi(uint8_t* dst, ptrdiff_t dst_step, const uint8_t* src,
                                          ptrdiff_t src_step, int n, int rows, const PalettePlanes& planes) {
    const __m512i order = _mm512_loadu_si512(kLaneOrder.data());
    // The steps are signed, so rows can be walked in either direction.
    for (int row = 0; row < rows; ++row)
        palette_row(dst + row * dst_step, src + row * src_step, n, planes, order);
}

#endif
