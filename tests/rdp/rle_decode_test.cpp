// The RLE decoder and the raw copy on hand-built streams: one row per order code and length form,
// the pixel conversions of each depth, and the malformed inputs that must fail.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "rdp/RleDecode.h"

namespace {

const std::array<uint32_t, 256> kNoPalette{};

// Decodes a 16-bit stream into a rowWidth x height buffer; returns the pixels top row first.
int decode16(const std::vector<uint8_t>& stream, int rowWidth, int height, std::vector<uint16_t>* px,
             int width = 0) {
    if (width == 0)
        width = rowWidth;
    // Prefilling with 0xAAAA makes any pixel the decoder skips stand out, since no expected value
    // in the order-code table is 0xAAAA.
    px->assign(size_t(width) * height, 0xAAAA);
    // Both depths are 2 bytes and the stride is exactly one row of `width` pixels, so the byte
    // span holds width*height pixels with no gaps. The tests treat 1 as success and -1 as failure.
    return rdpc_bio_rle_decode_in_place(
        2, 2, kNoPalette, std::span<uint8_t>(reinterpret_cast<uint8_t*>(px->data()), px->size() * 2),
        width * 2, width, height, stream, rowWidth);
}

// One row of the order-code table: a stream, the bitmap it must fill and the expected pixels.
struct Case16 {
    const char* why;
    std::vector<uint8_t> stream;
    int rowWidth, height;
    // Expected pixels are listed top row first, although the stream fills the bottom row first.
    std::vector<uint16_t> topDown;
};

TEST(RleDecode, OrderCodesAt16Bits) {
    // White at 16 bits: the value that foreground pixels on the first row and the 0xFD order
    // produce.
    const uint16_t W = 0xFFFF;
    // Worked example: 0x24 is a foreground run of 4 on the bottom row, giving W. Then 0xC4 with
    // colour 0x000F sets the foreground and runs 4 pixels, each being the pixel below XOR 0x000F:
    // 0xFFFF ^ 0x000F = 0xFFF0. In the extended forms, 0x60 followed by 0x00 means 0 + 32 = 32
    // pixels.
    const Case16 kCases[] = {
        {"colour image fills the bottom row first",
         {0x88, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8, 0}, 4, 2, {5, 6, 7, 8, 1, 2, 3, 4}},
        {"regular colour run", {0x68, 0x34, 0x12}, 4, 2, std::vector<uint16_t>(8, 0x1234)},
        {"extended colour run: length byte + 32", {0x60, 0x00, 0x01, 0x00}, 32, 1,
         std::vector<uint16_t>(32, 1)},
        {"mega-mega colour run", {0xF3, 0x08, 0x00, 0x02, 0x00}, 4, 2, std::vector<uint16_t>(8, 2)},
        {"mega-mega colour image", {0xF4, 0x04, 0x00, 9, 0, 8, 0, 7, 0, 6, 0}, 4, 1, {9, 8, 7, 6}},
        {"foreground run on the first row is white; set-fg run above mixes with the row below",
         {0x24, 0xC4, 0x0F, 0x00}, 4, 2, {0xFFF0, 0xFFF0, 0xFFF0, 0xFFF0, W, W, W, W}},
        {"extended lite set-fg run: length byte + 16", {0xC0, 0x00, 0x01, 0x00}, 16, 1,
         std::vector<uint16_t>(16, 1)},
        {"mega-mega set-fg run and mega-mega fg run", {0xF6, 0x04, 0x00, 0x0F, 0x00, 0xF1, 0x04, 0x00},
         4, 2, {0, 0, 0, 0, 0x0F, 0x0F, 0x0F, 0x0F}},
        {"a background run keeps first-row rules into the second row", {0x08}, 4, 2,
         std::vector<uint16_t>(8, 0)},
        {"background runs copy the row below; a second one in a row starts with a foreground pixel",
         {0x84, 1, 0, 2, 0, 3, 0, 4, 0, 0x02, 0x02}, 4, 2, {1, 2, 0xFFFC, 4, 1, 2, 3, 4}},
        {"mega-mega background runs also insert the foreground pixel",
         {0x84, 1, 0, 2, 0, 3, 0, 4, 0, 0xF0, 0x01, 0x00, 0xF0, 0x03, 0x00}, 4, 2,
         {1, 0xFFFD, 3, 4, 1, 2, 3, 4}},
        {"no insertion across the end of the first row", {0x04, 0x04}, 4, 2, std::vector<uint16_t>(8, 0)},
        {"regular fg/bg image: 8 pixels per length unit, bit 0 first, first-row rules", {0x41, 0x35},
         4, 2, {W, W, 0, 0, W, 0, W, 0}},
        {"extended fg/bg image: length byte + 1", {0x40, 0x03, 0x0A}, 4, 1, {0, W, 0, W}},
        {"set-fg fg/bg image above a colour row mixes set bits, copies clear ones",
         {0x84, 1, 0, 2, 0, 3, 0, 4, 0, 0xD0, 0x03, 0x00, 0x0F, 0x05}, 4, 2,
         {0x0F01, 2, 0x0F03, 4, 1, 2, 3, 4}},
        {"mega-mega fg/bg image", {0xF2, 0x04, 0x00, 0x09}, 4, 1, {W, 0, 0, W}},
        {"mega-mega set-fg fg/bg image", {0xF7, 0x04, 0x00, 0x22, 0x00, 0x06}, 4, 1, {0, 0x22, 0x22, 0}},
        {"dithered run: pairs", {0xE2, 0x01, 0x00, 0x02, 0x00}, 4, 1, {1, 2, 1, 2}},
        {"extended dithered run: length byte + 16", {0xE0, 0x00, 0x05, 0x00, 0x06, 0x00}, 32, 1,
         [] {
             // Builds 16 pairs of 5, 6 (32 pixels), matching length byte 0 plus 16 pairs.
             std::vector<uint16_t> v;
             for (int i = 0; i < 16; ++i)
                 v.insert(v.end(), {5, 6});
             return v;
         }()},
        {"mega-mega dithered run", {0xF8, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}, 4, 1, {3, 4, 3, 4}},
        {"special fg/bg 1 is the mask 0x03 over 8 pixels", {0xF9}, 4, 2, {0, 0, 0, 0, W, W, 0, 0}},
        {"special fg/bg 2 is the mask 0x05 over 8 pixels", {0xFA}, 4, 2, {0, 0, 0, 0, W, 0, W, 0}},
        {"white and black pixels", {0xFD, 0xFE, 0xFD, 0xFE}, 4, 1, {W, 0, W, 0}},
        {"bytes after the last row are ignored", {0x64, 0x07, 0x00, 0xA0, 0xFF}, 4, 1, {7, 7, 7, 7}},
        {"an order longer than the bitmap stops at the last row", {0x6F, 0x07, 0x00}, 4, 1, {7, 7, 7, 7}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::vector<uint16_t> px;
        // ASSERT stops the test before comparing pixels from a decode that reported failure.
        ASSERT_EQ(1, decode16(c.stream, c.rowWidth, c.height, &px));
        EXPECT_EQ(c.topDown, px);
    }
}

TEST(RleDecode, MalformedStreamsFail) {
    const struct {
        const char* why;
        std::vector<uint8_t> stream;
    } kCases[] = {
        {"stream ends one pixel early", {0x63, 0x07, 0x00}},
        {"empty stream", {}},
        {"undefined code 0xA0", {0xA0}},
        {"undefined code 0xBF", {0xBF}},
        {"undefined code 0xF5", {0xF5}},
        {"undefined code 0xFB", {0xFB}},
        {"undefined code 0xFC", {0xFC}},
        {"undefined code 0xFF", {0xFF}},
        {"colour run without its pixel", {0x64, 0x07}},
        {"colour image one byte short", {0x84, 1, 0, 2, 0, 3, 0, 4}},
        {"extended length byte missing", {0x60}},
        {"mega-mega length cut short", {0xF3, 0x04}},
        {"fg/bg image without its mask", {0x40, 0x03}},
        {"set-fg run without its colour", {0xC4, 0x01}},
        {"dithered run with one colour", {0xE2, 0x01, 0x00}},
    };
    // Every case decodes into a 4x1 bitmap. For example, 0x63 is a colour run of only 3 pixels, so
    // the stream ends with one pixel still unfilled.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        std::vector<uint16_t> px;
        EXPECT_EQ(-1, decode16(c.stream, 4, 1, &px));
    }
}

TEST(RleDecode, ArgumentsThatCannotFit) {
    // A colour run of 4 pixels of value 7, which exactly fills the 4x1 baseline bitmap.
    const std::vector<uint8_t> run = {0x64, 0x07, 0x00};
    std::vector<uint8_t> dst(4 * 2, 0);
    auto decode = [&](int dstBpp, int srcBpp, size_t dstSize, int stride, int width, int height,
                      int rowWidth) {
        return rdpc_bio_rle_decode_in_place(dstBpp, srcBpp, kNoPalette,
                                            std::span<uint8_t>(dst.data(), dstSize), stride, width,
                                            height, run, rowWidth);
    };
    // The baseline succeeds, so each later failure comes from the single argument it changes.
    EXPECT_EQ(1, decode(2, 2, 8, 8, 4, 1, 4));
    // 7 bytes cannot hold one row of 4 pixels at 2 bytes (8 bytes).
    EXPECT_EQ(-1, decode(2, 2, 7, 8, 4, 1, 4)) << "destination one byte short";
    EXPECT_EQ(-1, decode(2, 2, 8, 8, 0, 1, 4)) << "width 0";
    EXPECT_EQ(-1, decode(2, 2, 8, 8, 5, 1, 4)) << "width above the row width";
    EXPECT_EQ(-1, decode(4, 2, 8, 8, 2, 1, 4)) << "16-bit source into a 32-bit frame buffer";
    EXPECT_EQ(-1, decode(2, 1, 8, 8, 4, 1, 4)) << "8-bit source into a 16-bit frame buffer";
    // A stride of 6 bytes is less than the 8 bytes of a 4-pixel row.
    EXPECT_EQ(-1, decode(2, 2, 8, 6, 4, 1, 4)) << "stride shorter than a row";
    // Refilling with 0x55 makes any write at height 0 visible.
    dst.assign(8, 0x55);
    EXPECT_EQ(1, decode(2, 2, 8, 8, 4, 0, 4)) << "height 0";
    EXPECT_EQ(std::vector<uint8_t>(8, 0x55), dst) << "height 0 writes nothing";
}

// Entry i is grey i, so a looked-up index can be read back from every byte. For example, index
// 0x31 gives 0x31313131.
std::array<uint32_t, 256> indexedPalette() {
    std::array<uint32_t, 256> p{};
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = (i << 24) | (i * 0x010101u);  // grey i, index i in the fourth byte
    return p;
}

// Mixing works on the index before the palette lookup: the pixel above index 1 becomes 1 ^ 0x30 =
// 0x31, and is then expanded to palette[0x31].
TEST(RleDecode, PaletteIndexTravelsInTheFourthByte) {
    const auto palette = indexedPalette();
    // Bottom row: indices 1, 2, 3, 4; top row: set-fg 0x30 run mixed with the row below.
    const std::vector<uint8_t> stream = {0x84, 1, 2, 3, 4, 0xC4, 0x30};
    std::vector<uint32_t> px(8, 0);
    // 8-bit indices into 32-bit pixels, with a stride of 16 bytes for 4 pixels.
    ASSERT_EQ(1, rdpc_bio_rle_decode_in_place(4, 1, palette,
                                              std::span<uint8_t>(reinterpret_cast<uint8_t*>(px.data()), 32),
                                              16, 4, 2, stream, 4));
    EXPECT_EQ((std::vector<uint32_t>{palette[0x31], palette[0x32], palette[0x33], palette[0x34],
                                     palette[1], palette[2], palette[3], palette[4]}),
              px);
}

TEST(RleDecode, TwentyFourBitsKeepOrClearTheFourthByte) {
    // Colour pixels keep the frame buffer's fourth byte; foreground and background pixels clear it.
    const std::vector<uint8_t> stream = {0x81, 0x11, 0x22, 0x33, 0x63, 0x44, 0x55, 0x66, 0x24};
    // The 0xEE fourth byte shows which pixels keep the frame buffer's top byte and which clear it.
    std::vector<uint32_t> px(8, 0xEE000000);
    ASSERT_EQ(1, rdpc_bio_rle_decode_in_place(4, 3, kNoPalette,
                                              std::span<uint8_t>(reinterpret_cast<uint8_t*>(px.data()), 32),
                                              32, 8, 1, stream, 8));
    // 0x81 writes one pixel from the bytes 11 22 33 (blue first). 0x63 repeats 445566 three times.
    // 0x24 is a foreground run of 4 on the first row, so it writes white with a zero fourth byte.
    EXPECT_EQ((std::vector<uint32_t>{0xEE332211, 0xEE665544, 0xEE665544, 0xEE665544, 0x00FFFFFF,
                                     0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF}),
              px);
}

TEST(RleCopy, RawRowsAreBottomUpAndClippedToTheWidth) {
    // 8-bit source, rows of 4 pixels, 3 of them drawn.
    const auto palette = indexedPalette();
    // The trailing 9 in each source row lies beyond the 3 drawn pixels and must not appear.
    const std::vector<uint8_t> src = {1, 2, 3, 9, 4, 5, 6, 9};
    std::vector<uint32_t> px(6, 0);
    // The stride of 12 bytes is exactly 3 pixels at 4 bytes. The second source row lands in the
    // top frame row.
    ASSERT_EQ(1, rdpc_bio_rle_copy_bitmap_in_place(4, 1, palette,
                                                   std::span<uint8_t>(reinterpret_cast<uint8_t*>(px.data()), 24),
                                                   12, 3, 2, src, 4));
    EXPECT_EQ((std::vector<uint32_t>{palette[4], palette[5], palette[6], palette[1], palette[2],
                                     palette[3]}),
              px);
}

TEST(RleCopy, TwentyFourBitsLeaveTheFourthByte) {
    const std::vector<uint8_t> src = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    std::vector<uint32_t> px(4, 0xEE000000);
    ASSERT_EQ(1, rdpc_bio_rle_copy_bitmap_in_place(4, 3, kNoPalette,
                                                   std::span<uint8_t>(reinterpret_cast<uint8_t*>(px.data()), 16),
                                                   16, 4, 1, src, 4));
    // Each 3-byte pixel is blue, green, red: the bytes 1, 2, 3 become 0xEE030201 with the 0xEE
    // byte kept.
    EXPECT_EQ((std::vector<uint32_t>{0xEE030201, 0xEE060504, 0xEE090807, 0xEE0C0B0A}), px);
}

TEST(RleCopy, SourceMustHoldEveryRow) {
    std::vector<uint8_t> dst(16 * 2, 0);
    for (int missing : {0, 1}) {
        SCOPED_TRACE(missing);
        // Two rows of 8 pixels at 2 bytes need 32 bytes; with one byte missing the copy must fail.
        const std::vector<uint8_t> src(size_t(8 * 2 * 2 - missing), 0x11);  // 8-pixel rows, 2 rows
        EXPECT_EQ(missing ? -1 : 1,
                  rdpc_bio_rle_copy_bitmap_in_place(2, 2, kNoPalette, dst, 16, 8, 2, src, 8));
    }
    // The source is large enough here, so the failure can only come from rowWidth 4 being below
    // width 8.
    const std::vector<uint8_t> src(64, 0x11);
    EXPECT_EQ(-1, rdpc_bio_rle_copy_bitmap_in_place(2, 2, kNoPalette, dst, 16, 8, 2, src, 4))
        << "width above the row width";
}

// 16-bit rows of every width up to past two 64-byte steps, from rows longer than the width and
// sources at any even offset, into frames at offsets on and off a cache line: each row is the
// first pixels of its source row and no byte around the rectangle changes. Both spans end where
// their allocations do, so the sanitizer build sees any read or write past them.
TEST(RleCopy, SixteenBitRowsOfEveryWidthAndPlacing) {
    // A fixed seed makes any failing placement reproducible.
    std::mt19937 rng(7);
    for (int width = 1; width <= 130; ++width)
        for (int height : {1, 3})
            for (int extra : {0, 4, 13})
                for (size_t srcAt : {0, 6})
                    for (size_t dstAt : {0, 2, 16, 46}) {
                        SCOPED_TRACE(testing::Message() << width << "x" << height << " +" << extra
                                                        << " src@" << srcAt << " dst@" << dstAt);
                        // The stride leaves 6 bytes between rows that must stay 0xEE, and rows are
                        // longer than the width by `extra` pixels.
                        const int rowWidth = width + extra, stride = 2 * (width + 3);
                        const size_t rowBytes = size_t(rowWidth) * 2, bytes = size_t(width) * 2;
                        std::vector<uint8_t> src(srcAt + rowBytes * height);
                        for (auto& b : src)
                            b = uint8_t(rng());
                        // The frame ends at the last byte of the top-left... of the last written
                        // row. For example, width 1, height 3, dstAt 0 gives 2*8 + 2 = 18 bytes.
                        std::vector<uint8_t> frame(dstAt + size_t(height - 1) * stride + bytes, 0xEE);
                        ASSERT_EQ(1, rdpc_bio_rle_copy_bitmap_in_place(
                                         2, 2, kNoPalette, std::span<uint8_t>(frame).subspan(dstAt),
                                         stride, width, height,
                                         std::span<const uint8_t>(src).subspan(srcAt), rowWidth));
                        std::vector<uint8_t> expected(frame.size(), 0xEE);
                        // Source row i is expected in frame row height-1-i, because the source is
                        // bottom-up. Everything else stays 0xEE.
                        for (int i = 0; i < height; ++i)
                            std::memcpy(&expected[dstAt + size_t(height - 1 - i) * stride],
                                        &src[srcAt + size_t(i) * rowBytes], bytes);
                        ASSERT_EQ(expected, frame);
                    }
}

} // namespace
