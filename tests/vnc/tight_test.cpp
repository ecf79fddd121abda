// Tight rectangles built in the test with zlib: fills, the copy, palette and gradient filters on
// the four persistent streams, JPEG rectangles skipped, and the faults that end the reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZlibFixtures.h"
#include "vnc/TightReader.h"

namespace pellam {
namespace {

using test::Deflater;
using test::Session;
using test::Wire;

// Compressed data after its compact length (one to three bytes of 7, 7 and 8 bits).
Wire& compact(Wire& w, const std::vector<uint8_t>& data) {
    std::size_t n = data.size();
    if (n < 0x80) {
        w.u8(static_cast<uint8_t>(n));
    } else if (n < 0x4000) {
        w.u8(static_cast<uint8_t>(n | 0x80)).u8(static_cast<uint8_t>(n >> 7));
    } else {
        w.u8(static_cast<uint8_t>(n | 0x80))
            .u8(static_cast<uint8_t>(n >> 7 | 0x80))
            .u8(static_cast<uint8_t>(n >> 14));
    }
    return w.bytes(data);
}

TEST(TightEncoding, FillsCopiesAndJpeg) {
    Session s;
    Deflater stream0, stream2;
    Wire w;
    w.update(6);
    w.rect(0, 0, 4, 4, rfbEncodingTight).u8(0x80).tpx(0x102030);  // red, green, blue by shifts
    // 2 x 1 pixels of 3 bytes: 6 bytes, under 12, so uncompressed and without a length.
    w.rect(10, 0, 2, 1, rfbEncodingTight).u8(0x00).tpx(0xAABBCC).tpx(0x010203);
    Wire pixels;
    for (int i = 0; i < 64; ++i) pixels.tpx(static_cast<uint32_t>(0x050000 + i));
    compact(w.rect(20, 0, 8, 8, rfbEncodingTight).u8(0x20), stream2.compress(pixels.b));
    compact(w.rect(30, 0, 8, 8, rfbEncodingTight).u8(0x00), stream0.compress(pixels.b));
    // JPEG with the compact length 0x90 0x4E (10000): read to its end, painted with 255.
    w.rect(40, 0, 2, 2, rfbEncodingTight).u8(0x90).u8(0x90).u8(0x4E).fill(10000, 0xEE);
    // 0x8F resets all four streams before filling: stream 0 starts afresh below.
    w.rect(0, 10, 1, 1, rfbEncodingTight).u8(0x8F).tpx(0x0000FF);
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    Deflater fresh;
    Wire after;
    compact(after.update(1).rect(50, 0, 8, 8, rfbEncodingTight).u8(0x00), fresh.compress(pixels.b));
    s.feed(after);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(0x102030u, s.pixel(0, 0));
    EXPECT_EQ(0x102030u, s.pixel(3, 3));
    EXPECT_EQ(0xAABBCCu, s.pixel(10, 0));
    EXPECT_EQ(0x010203u, s.pixel(11, 0));
    EXPECT_EQ(0x05003Fu, s.pixel(27, 7));
    EXPECT_EQ(0x05003Fu, s.pixel(37, 7));
    EXPECT_EQ(255u, s.pixel(41, 1));
    EXPECT_EQ(0x0000FFu, s.pixel(0, 10));
    EXPECT_EQ(0x050009u, s.pixel(51, 1));
    EXPECT_EQ(2, s.host.updatesFinished);
}

TEST(TightEncoding, PaletteAndGradientFilters) {
    Session s;
    Deflater stream1, stream3;
    Wire w;
    w.update(3);
    // Two colours: 1 bit a pixel, rows padded; 10 x 2 is 4 bytes, uncompressed.
    w.rect(0, 0, 10, 2, rfbEncodingTight).u8(0x40).u8(1).u8(1).tpx(0x111111).tpx(0x222222);
    w.u8(0x80).u8(0x40).u8(0x7F).u8(0xC0);
    // 256 colours: one index byte a pixel, compressed on stream 1.
    w.rect(0, 4, 16, 4, rfbEncodingTight).u8(0x50).u8(1).u8(255);
    for (uint32_t c = 0; c < 256; ++c) w.tpx(c << 8);
    Wire indexes;
    for (int i = 0; i < 64; ++i) indexes.u8(static_cast<uint8_t>(255 - i));
    compact(w, stream1.compress(indexes.b));
    // Gradient on 2 x 2: the top-left pixel is the data itself, the top row is predicted from its
    // left neighbour, the rest from left + above - above-left. 12 bytes of data: compressed, on
    // stream 3.
    compact(w.rect(20, 0, 2, 2, rfbEncodingTight).u8(0x70).u8(2),
            stream3.compress(Wire().tpx(0x0A141E).tpx(0x050505).tpx(0x010101).tpx(0).b));
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(0x222222u, s.pixel(0, 0));
    EXPECT_EQ(0x111111u, s.pixel(1, 0));
    EXPECT_EQ(0x222222u, s.pixel(9, 0));  // the second byte's top bit
    EXPECT_EQ(0x111111u, s.pixel(0, 1));
    EXPECT_EQ(0x222222u, s.pixel(8, 1));
    EXPECT_EQ(0x222222u, s.pixel(9, 1));
    EXPECT_EQ(0xFF00u, s.pixel(0, 4));
    EXPECT_EQ(0xC000u, s.pixel(15, 7));
    EXPECT_EQ(0x0A141Eu, s.pixel(20, 0));
    EXPECT_EQ(0x0F1923u, s.pixel(21, 0));
    EXPECT_EQ(0x0B151Fu, s.pixel(20, 1));
    EXPECT_EQ(0x101A24u, s.pixel(21, 1));
}

TEST(TightEncoding, SixteenBitPixelsAndGradient) {
    Session s(test::format16(), 16, 16);
    Wire w;
    w.update(2);
    w.rect(0, 0, 2, 2, rfbEncodingTight).u8(0x80).u8(0x1F).u8(0x7C);  // 0x7C1F as it arrives
    // Gradient over 5-bit components: 31 + 1 wraps to 0 within the component.
    w.rect(4, 0, 2, 1, rfbEncodingTight).u8(0x40).u8(2).u8(0x1F).u8(0x00).u8(0x01).u8(0x00);
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(0x7C1F, s.pixel16(1, 1));
    EXPECT_EQ(0x001F, s.pixel16(4, 0));
    EXPECT_EQ(0x0000, s.pixel16(5, 0));
}

TEST(TightEncoding, FaultsEndTheReaderWithAStreamError) {
    Deflater d;
    const auto shortData = d.compress(Wire().fill(40, 1).b);
    const struct {
        const char* why;
        _rfbPixelFormat format;
        Wire wire;
        const char* error;
    } kCases[] = {
        {"control 0xA0 names no compression", test::format32(),
         Wire().update(1).rect(0, 0, 2, 2, rfbEncodingTight).u8(0xA0), "Tight Decoding error"},
        {"filter 3 is not defined", test::format32(),
         Wire().update(1).rect(0, 0, 2, 2, rfbEncodingTight).u8(0x40).u8(3),
         "Tight Decoding error"},
        {"index 3 with a palette of 3 colours", test::format32(),
         Wire()
             .update(1)
             .rect(0, 0, 2, 1, rfbEncodingTight)
             .u8(0x40)
             .u8(1)
             .u8(2)
             .tpx(1)
             .tpx(2)
             .tpx(3)
             .u8(0)
             .u8(3),
         "Palette index out of range"},
        {"gradient for colour-map pixels", test::format8Palette(),
         Wire().update(1).rect(0, 0, 2, 1, rfbEncodingTight).u8(0x40).u8(2),
         "Tight Decoding error"},
        {"4 x 4 pixels need 48 bytes, 40 inflate", test::format32(),
         compact(Wire().update(1).rect(0, 0, 4, 4, rfbEncodingTight).u8(0x00), shortData),
         "Compressed rectangle data too short"},
        {"data that is not zlib", test::format32(),
         Wire().update(1).rect(0, 0, 4, 4, rfbEncodingTight).u8(0x00).u8(4).u32(0xDEADBEEF),
         "Compression error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s(c.format, 16, 16);
        s.feed(c.wire);
        EXPECT_TRUE(s.stopped());
        EXPECT_EQ(std::vector<std::string>{c.error}, s.host.streamErrors);
        EXPECT_EQ(0, s.host.updatesFinished);
    }
}

}  // namespace
}  // namespace pellam
