// The shown columns of a frame-buffer row enlarged above 1 (PixelScaler): each the frame-buffer
// pixel left of its centre and the one right of it, mixed byte by byte as
// (left * (256 - w) + right * w) / 256, cut to whole levels as Qt's own interpolation does, so the
// picture matches what Qt draws.
//
// line holds 0xffRRGGBB words; column c mixes line[at[c]] and line[at[c] + 1] (the row holds one
// pixel past its last pair). pair holds each column's eight weights in the order of the pixels'
// bytes: four for the left pixel's bytes, 256 - w each, then four for the right one's, w each. The
// sums are taken in 16 bits, which a byte times 256 fits.
//
// mixColumns is the fastest form this processor has; every form gives the same words.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pellam {

void mixColumns(const uint32_t* __restrict line, const int* __restrict at,
                const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n);
void mixColumnsPortable(const uint32_t* __restrict line, const int* __restrict at,
                        const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n);
#if defined(__x86_64__)
void mixColumnsSse2(const uint32_t* __restrict line, const int* __restrict at,
                    const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n);
#elif defined(__aarch64__)
void mixColumnsNeon(const uint32_t* __restrict line, const int* __restrict at,
                    const uint16_t* __restrict pair, uint32_t* __restrict out, std::size_t n);
#endif

}  // namespace pellam
