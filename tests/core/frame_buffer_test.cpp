/*
 * Tests how FrameBuffer turns a server's init message into pixel sizes, a zero-filled pixel store
 * at the client's pixel width, and its two palette tables. Every test builds the message with
 * makeSim and then reads only FrameBuffer's accessors. A size of zero, or one past the cap, must
 * leave an invalid buffer with nothing allocated.
 */
#include <algorithm>
#include <utility>

#include <gtest/gtest.h>

#include "core/bytes/FrameBuffer.h"

namespace pellam {
namespace {

// Fills only the fields FrameBuffer is tested on. Depth is 24 for 32-bit pixels and equal to bpp
// otherwise, and the one maximum is given to red, green and blue alike.
_rfbServerInitMsg makeSim(uint16_t w, uint16_t h, uint8_t bpp, bool trueColour, uint16_t max = 0) {
    _rfbServerInitMsg sim;
    sim.framebufferWidth = w;
    sim.framebufferHeight = h;
    sim.format.bitsPerPixel = bpp;
    sim.format.depth = bpp == 32 ? 24 : bpp;
    sim.format.trueColour = trueColour ? 1 : 0;
    sim.format.redMax = sim.format.greenMax = sim.format.blueMax = max;
    return sim;
}

// Only 8-bit server pixels widen: true colour goes to 16-bit client pixels and a palette to
// 32-bit. The store is width x height x client bytes, so the 8-bit true-colour case holds 4 x 3 x
// 2 = 24 bytes.
TEST(FrameBuffer, DerivedValuesPerFormat) {
    const struct {
        const char* why;
        uint8_t bpp;
        bool trueColour;
        int serverBytes, clientBytes, clientBits, bitsPerComponent;
    } kCases[] = {
        {"32-bit true colour", 32, true, 4, 4, 32, 8},
        {"16-bit true colour", 16, true, 2, 2, 16, 5},
        {"8-bit true colour widens to 16-bit client pixels", 8, true, 1, 2, 16, 5},
        {"8-bit palette widens to 32-bit client pixels", 8, false, 1, 4, 32, 8},
        {"24-bit has no component width", 24, true, 3, 3, 24, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        FrameBuffer fb("desk", makeSim(4, 3, c.bpp, c.trueColour, 3));
        EXPECT_EQ(c.serverBytes, fb.serverBytesPerPixel());
        EXPECT_EQ(c.clientBytes, fb.clientBytesPerPixel());
        EXPECT_EQ(c.clientBits, fb.clientBitsPerPixel());
        EXPECT_EQ(c.bitsPerComponent, fb.clientBitsPerComponent());
        EXPECT_EQ(static_cast<std::size_t>(4 * 3 * c.clientBytes), fb.buffer().size());
    }
}

// 1024 x 768 x 2 = 1572864 bytes in rows of 1024 x 2 = 2048, and at 32 bits 1024 x 768 x 4 =
// 3145728.
TEST(FrameBuffer, PixelStoreIsZeroFilledAtTheClientSize) {
    FrameBuffer fb16("desk", makeSim(1024, 768, 16, true));
    EXPECT_EQ("desk", fb16.name());
    EXPECT_EQ(1572864u, fb16.buffer().size());
    EXPECT_EQ(2048u, fb16.bytesPerRow());
    EXPECT_TRUE(
        std::all_of(fb16.buffer().begin(), fb16.buffer().end(), [](uint8_t b) { return b == 0; }));
    FrameBuffer fb32("desk", makeSim(1024, 768, 32, true));
    EXPECT_EQ(3145728u, fb32.buffer().size());
    EXPECT_EQ(32, fb32.clientBitsPerPixel());
}

// The cap is 8192 x 8192 x 4 = 268435456 bytes. 65535 x 65535 x 4 is about 17 billion, so the size
// has to be computed wider than 32 bits before it is compared. A rejected size leaves width,
// height and store all empty.
TEST(FrameBuffer, SizeIsCappedAndComputedWithoutOverflow) {
    const struct {
        const char* why;
        uint16_t w, h;
        uint8_t bpp;
        bool valid;
    } kCases[] = {
        {"at the cap: 8192 x 8192 x 4", 8192, 8192, 32, true},
        {"one row past the cap", 8192, 8193, 32, false},
        {"65535 x 65535 x 4 overflows 32 bits", 65535, 65535, 32, false},
        {"zero width", 0, 10, 32, false},
        {"zero height", 10, 0, 16, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        FrameBuffer fb("desk", makeSim(c.w, c.h, c.bpp, true));
        EXPECT_EQ(c.valid, fb.isValid());
        if (!c.valid) {
            EXPECT_TRUE(fb.buffer().empty());
            EXPECT_EQ(0, fb.width());
            EXPECT_EQ(0, fb.height());
        } else {
            EXPECT_EQ(uint64_t{c.w} * c.h * 4, fb.buffer().size());
        }
    }
}

// With a maximum of 3 each component takes two index bits: red at bits 4-5, green at 2-3, blue at
// 0-1. Level v becomes v x 31 / 3 truncated (1 to 10, 2 to 20, 3 to 31) in a 15-bit value with red
// at bit 10. Only indices 0 to 63 are filled.
TEST(FrameBuffer, LowColorMapForTwoBitComponents) {
    FrameBuffer fb("desk", makeSim(2, 2, 8, true, 3));
    auto table = fb.lowColorMapTable();
    EXPECT_EQ(0, table[0]);
    EXPECT_EQ(0x7FFF, table[63]);
    // i = 1 (bit 4), j = 2 (bit 2), k = 3: components 10, 20, 31 at bits 10, 5, 0.
    EXPECT_EQ((10 << 10) | (20 << 5) | 31, table[(1 << 4) | (2 << 2) | 3]);
    for (int index = 64; index < 256; ++index)
        EXPECT_EQ(0, table[static_cast<std::size_t>(index)]) << index;
}

TEST(FrameBuffer, LowColorMapOtherMaximaGiveGreyLevels) {
    FrameBuffer fb("desk", makeSim(2, 2, 8, true, 1));
    auto table = fb.lowColorMapTable();
    // b = 1: index (i << 2) | (j << 1) | k; grey = (non-zero components) / 3 x 31.
    EXPECT_EQ(0, table[0]);
    EXPECT_EQ((10 << 10) | (10 << 5) | 10, table[1]);
    EXPECT_EQ((20 << 10) | (20 << 5) | 20, table[(1 << 2) | 1]);
    // Index 7 has all three components set, so the grey is full: 31 in every channel.
    EXPECT_EQ(0x7FFF, table[7]);
}

TEST(FrameBuffer, LowColorMapWithHugeMaximaStaysInTheTable) {
    // A maximum far above what a byte holds must neither write past the table nor loop for long.
    FrameBuffer fb("desk", makeSim(2, 2, 8, true, 65535));
    // Index 255 is all bits set, so it still comes out full white even with the oversized maximum.
    EXPECT_EQ(0x7FFF, fb.lowColorMapTable()[255]);
    EXPECT_TRUE(fb.isValid());
}

// The non-const colorMapTable hands out the table itself, so a write through it shows up in the
// const overload's view.
TEST(FrameBuffer, ColorMapCoversEveryByteAndStartsBlack) {
    FrameBuffer fb("desk", makeSim(2, 2, 8, false));
    auto table = fb.colorMapTable();
    EXPECT_EQ(256u, table.size());
    EXPECT_TRUE(std::all_of(table.begin(), table.end(), [](uint32_t v) { return v == 0; }));
    table[255] = 0x00FFFFFF;
    EXPECT_EQ(0x00FFFFFFu, std::as_const(fb).colorMapTable()[255]);
}

}  // namespace
}  // namespace pellam
