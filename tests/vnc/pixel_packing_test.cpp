// Rows of three-byte pixels widened with the processor's vector instructions (SSSE3 on x86-64,
// NEON on aarch64) and without them.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "RfbTestClient.h"
#include "vnc/PixelPacking.h"

namespace pellam {
namespace {

TEST(PixelPacking, RowsWidenAlikeWithAndWithoutWideInstructions) {
    _rfbPixelFormat lastThree = test::format32();
    lastThree.redShift = 24, lastThree.greenShift = 16, lastThree.blueShift = 8;
    const struct {
        const char* why;
        PixelPacking packing;
    } kCases[] = {
        {"ZRLE, colour in the first three bytes", PixelPacking::forZrle(test::format32())},
        {"ZRLE, colour in the last three bytes", PixelPacking::forZrle(lastThree)},
        {"Tight, red, green and blue bytes", PixelPacking::forTight(test::format32())},
    };
    std::vector<uint8_t> in(3 * 40);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 37 + 11);
    const bool wide = PixelPacking::wideInstructions();
#if defined(__aarch64__)
    // Every AArch64 processor has NEON: the wide half below must run it, not the portable loop.
    PixelPacking::setWideInstructions(true);
    ASSERT_TRUE(PixelPacking::wideInstructions());
#endif
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(3, c.packing.packedSize());
        // Pixel by pixel: the path without a row loop.
        std::vector<uint8_t> expected(4 * 40);
        for (std::size_t i = 0; i < 40; ++i) c.packing.unpack(&in[3 * i], &expected[4 * i]);
        for (bool on : {false, true}) {
            PixelPacking::setWideInstructions(on);
            for (std::size_t count = 0; count <= 40; ++count) {
                SCOPED_TRACE(count);
                // The row alone, so that the sanitizers see a read past it; one byte past the
                // output shows that nothing is written beyond it.
                const std::vector<uint8_t> row(in.begin(), in.begin() + 3 * count);
                std::vector<uint8_t> out(4 * count + 1, 0xEE);
                c.packing.unpackRow(row.data(), out.data(), count);
                EXPECT_TRUE(std::equal(out.begin(), out.end() - 1, expected.begin()));
                EXPECT_EQ(0xEE, out.back());
            }
        }
    }
    PixelPacking::setWideInstructions(wide);
}

}  // namespace
}  // namespace pellam
