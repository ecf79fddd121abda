// The row conversions of raw bitmaps: the portable forms and the vector-instruction forms of this
// processor (SSSE3 and AVX-512 on x86-64 where it has them, NEON on aarch64) give the same pixels,
// at lengths around their step sizes, and write nothing past the row.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "rdp/BitmapRows.h"

namespace {

// Lengths around the steps of 4, 16 and 64 pixels.
const int kLengths[] = {0, 1, 2, 3, 4, 5, 15, 16, 17, 31, 32, 47, 63, 64, 65, 127, 128, 130, 200};
constexpr size_t kGuard = 64;  // bytes after the row that must stay as they were

std::vector<uint8_t> randomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Runs `row` over n source pixels into a destination of random bytes followed by a guard, and
// checks each pixel against want(i, previous pixel) and the guard against its old bytes.
void expectRow(std::mt19937& rng, int n, int srcBytes, const std::function<void(uint8_t*, const uint8_t*)>& row,
               const std::function<uint32_t(const std::vector<uint8_t>&, int, uint32_t)>& want) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> src = randomBytes(rng, size_t(n) * srcBytes);  // exact: no slack to read
    const std::vector<uint8_t> before = randomBytes(rng, size_t(n) * 4 + kGuard);
    std::vector<uint8_t> dst = before;
    row(dst.data(), src.data());
    for (int i = 0; i < n; ++i) {
        uint32_t old, got;
        std::memcpy(&old, &before[size_t(i) * 4], 4);
        std::memcpy(&got, &dst[size_t(i) * 4], 4);
        ASSERT_EQ(want(src, i, old), got) << "pixel " << i;
    }
    EXPECT_TRUE(std::equal(dst.begin() + n * 4, dst.end(), before.begin() + n * 4)) << "written past the row";
}

TEST(BitmapRows, TwentyFourBitColoursKeepTheFourthByte) {
    std::mt19937 rng(24);
    std::vector<std::pair<const char*, std::function<void(uint8_t*, const uint8_t*, int)>>> forms = {
        {"portable", bitmap_row_bgr24_portable}, {"chosen", bitmap_row_bgr24}};
#if defined(__x86_64__)
    if (bitmap_rows_have_ssse3())
        forms.emplace_back("ssse3", bitmap_row_bgr24_ssse3);
#elif defined(__aarch64__)
    forms.emplace_back("neon", bitmap_row_bgr24_neon);
#endif
    for (const auto& form : forms) {
        SCOPED_TRACE(form.first);
        for (int n : kLengths)
            expectRow(
                rng, n, 3, [&](uint8_t* d, const uint8_t* s) { form.second(d, s, n); },
                [](const std::vector<uint8_t>& s, int i, uint32_t old) {
                    const uint8_t* p = &s[size_t(i) * 3];
                    return (old & 0xFF000000u) | p[0] | p[1] << 8 | uint32_t(p[2]) << 16;
                });
    }
}

TEST(BitmapRows, PaletteIndicesBecomeTheirEntries) {
    std::mt19937 rng(8);
    std::array<uint32_t, 256> palette;
    for (auto& e : palette)
        e = uint32_t(rng());
    const auto want = [&](const std::vector<uint8_t>& s, int i, uint32_t) { return palette[s[size_t(i)]]; };
    for (int n : kLengths)
        expectRow(rng, n, 1, [&](uint8_t* d, const uint8_t* s) { bitmap_row_palette_portable(d, s, n, palette.data()); },
                  want);
#if defined(__x86_64__)
    if (!bitmap_rows_have_vbmi())
        GTEST_SKIP() << "no AVX-512 byte permutes on this processor; the portable form passed";
    PalettePlanes planes;
    bitmap_palette_planes_vbmi(palette.data(), &planes);
    for (int n : kLengths)
        expectRow(
            rng, n, 1, [&](uint8_t* d, const uint8_t* s) { bitmap_rows_palette_vbmi(d, 0, s, 0, n, 1, planes); },
            want);
#endif
}

} // namespace
