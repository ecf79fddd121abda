// Rows of wire pixels into 32-bit frame-buffer pixels, for the raw bitmap copy and the RLE
// decoder's colour images: palette indices, and 24-bit colours. Each conversion has a portable
// form, and forms for the vector instructions of some processors, built only for those
// processors (x86-64: SSSE3 and AVX-512, each used only where the processor has it, checked at
// run time; aarch64: NEON, which every such processor has); all give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// n 24-bit colours (bytes blue, green, red) into the first three bytes of n 32-bit pixels; the
// fourth byte of each pixel is kept. Reads exactly 3n bytes and writes exactly 4n.
// bitmap_row_bgr24 is the fastest form this processor has.
void bitmap_row_bgr24(uint8_t* dst, const uint8_t* src, int n);
void bitmap_row_bgr24_portable(uint8_t* dst, const uint8_t* src, int n);
#if defined(__aarch64__)
void bitmap_row_bgr24_neon(uint8_t* dst, const uint8_t* src, int n);
#endif

// n palette entries (bytes blue, green, red, index) for n indices. Reads exactly n bytes and
// writes exactly 4n.
void bitmap_row_palette_portable(uint8_t* dst, const uint8_t* src, int n, const uint32_t* palette);

#if defined(__x86_64__)
bool bitmap_rows_have_ssse3();
void bitmap_row_bgr24_ssse3(uint8_t* dst, const uint8_t* src, int n);  // only if the above holds

// The palette as four planes of bytes (all first bytes, all second bytes...), the form the
// byte-permute instructions look up 64 indices at a time in.
struct PalettePlanes {
    alignas(64) uint8_t plane[4][256];
};
bool bitmap_rows_have_vbmi();  // AVX-512 with byte permutes
// Both only if bitmap_rows_have_vbmi().
void bitmap_palette_planes_vbmi(const uint32_t* palette, PalettePlanes* out);
// `rows` rows of n indices, src_step bytes apart, into rows dst_step bytes apart (negative for
// a bottom-up copy).
void bitmap_rows_palette_vbmi(uint8_t* dst, ptrdiff_t dst_step, const uint8_t* src, ptrdiff_t src_step,
                              int n, int rows, const PalettePlanes& planes);
#endif
