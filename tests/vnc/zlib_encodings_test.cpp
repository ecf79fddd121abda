// Zlib, ZlibHex and ZRLE rectangles built in the test with zlib, each encoding's rectangles on one
// deflate stream as a server sends them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ZlibFixtures.h"
#include "vnc/ZlibHexReader.h"
#include "vnc/ZlibReader.h"
#include "vnc/ZrleReader.h"

namespace pellam {
namespace {

using test::Deflater;
using test::Session;
using test::Wire;

Wire& zlibData(Wire& w, Deflater& d, const Wire& plain) {
    const auto packed = d.compress(plain.b);
    return w.u32(static_cast<uint32_t>(packed.size())).bytes(packed);
}

TEST(ZlibEncoding, RectanglesShareOneStream) {
    Session s;
    Deflater d;
    Wire w;
    w.update(2);
    zlibData(w.rect(1, 1, 2, 2, rfbEncodingZlib), d, Wire().px(1).px(2).px(3).px(4));
    // The second rectangle's data continues the stream: no new zlib header.
    zlibData(w.rect(10, 5, 3, 1, rfbEncodingZlib), d, Wire().px(1).px(2).px(3));
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(1, s.host.updatesFinished);
    EXPECT_EQ(1u, s.pixel(1, 1));
    EXPECT_EQ(4u, s.pixel(2, 2));
    EXPECT_EQ(3u, s.pixel(12, 5));
}

TEST(ZlibEncoding, RectanglesOfTheFullWidthInflateInPlaceWithTheSameBounds) {
    const struct {
        const char* why;
        int pixels;
        const char* error;
    } kCases[] = {
        {"exactly the rectangle", 4, nullptr},
        {"one pixel short", 3, "Compressed rectangle data too short"},
        {"one pixel long", 5, "Compression error"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s(test::format32(), 2, 3);
        Deflater d;
        Wire plain;
        for (int i = 0; i < c.pixels; ++i) plain.px(static_cast<uint32_t>(0x10 + i));
        Wire w;
        w.update(1);
        zlibData(w.rect(0, 1, 2, 2, rfbEncodingZlib), d, plain);
        s.feed(w);
        if (c.error) {
            EXPECT_EQ(std::vector<std::string>{c.error}, s.host.streamErrors);
            continue;
        }
        ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
        EXPECT_EQ(0u, s.pixel(1, 0));
        EXPECT_EQ(0x10u, s.pixel(0, 1));
        EXPECT_EQ(0x13u, s.pixel(1, 2));
    }
}

TEST(ZrleEncoding, TileSizesAndSubencodings) {
    Session s;
    Deflater d;
    Wire w;
    w.update(6);
    // 100 x 70: tiles of 64 x 64, 36 x 64, 64 x 6 and 36 x 6, each solid.
    zlibData(w.rect(0, 0, 100, 70, rfbEncodingZRLE), d,
             Wire().u8(1).cpx(0x11).u8(1).cpx(0x22).u8(1).cpx(0x33).u8(1).cpx(0x44));
    // One 20 x 14 rectangle (one tile of 280 pixels) per subencoding, side by side at y 80.
    Wire raw;
    raw.u8(0);
    for (int i = 0; i < 280; ++i) raw.cpx(static_cast<uint32_t>(i));
    zlibData(w.rect(0, 80, 20, 14, rfbEncodingZRLE), d, raw);
    // Packed palette of 3 colours: 2 bits a pixel, 0x18 is indexes 0, 1, 2, 0.
    Wire packed;
    packed.u8(3).cpx(0xA0).cpx(0xB0).cpx(0xC0);
    for (int y = 0; y < 14; ++y) packed.fill(5, 0x18);
    zlibData(w.rect(20, 80, 20, 14, rfbEncodingZRLE), d, packed);
    // Plain runs: 266 pixels (bytes 255 and 10) cross rows, then 14.
    zlibData(w.rect(40, 80, 20, 14, rfbEncodingZRLE), d,
             Wire().u8(128).cpx(0xFFEEDD).u8(255).u8(10).cpx(0x123456).u8(13));
    // Palette runs: 0x85 with length byte 2 is 3 pixels of entry 5; 0x05 one pixel.
    Wire paletteRuns;
    paletteRuns.u8(128 + 6);
    for (uint32_t c = 0; c < 6; ++c) paletteRuns.cpx(0x100 + c);
    paletteRuns.u8(0x85).u8(2).u8(0x05).u8(0x80 + 1).u8(255).u8(20);  // 3 + 1 + 276 = 280
    zlibData(w.rect(60, 80, 20, 14, rfbEncodingZRLE), d, paletteRuns);
    // Width 5 with 3 colours: 2 bytes a row, the second half used.
    zlibData(w.rect(0, 100, 5, 2, rfbEncodingZRLE), d,
             Wire().u8(3).cpx(0xA0).cpx(0xB0).cpx(0xC0).u8(0x18).u8(0x80).u8(0x60).u8(0x00));
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(0x11u, s.pixel(63, 63));
    EXPECT_EQ(0x22u, s.pixel(64, 0));
    EXPECT_EQ(0x22u, s.pixel(99, 63));
    EXPECT_EQ(0x33u, s.pixel(0, 64));
    EXPECT_EQ(0x44u, s.pixel(99, 69));
    EXPECT_EQ(0u, s.pixel(100, 0));  // nothing past the rectangle
    EXPECT_EQ(0u, s.pixel(0, 80));   // raw; a 3-byte pixel's fourth byte is 0
    EXPECT_EQ(21u, s.pixel(1, 81));
    EXPECT_EQ(279u, s.pixel(19, 93));
    EXPECT_EQ(0xA0u, s.pixel(20, 80));
    EXPECT_EQ(0xB0u, s.pixel(21, 80));
    EXPECT_EQ(0xC0u, s.pixel(38, 93));
    EXPECT_EQ(0xA0u, s.pixel(39, 93));
    EXPECT_EQ(0xC0u, s.pixel(4, 100));
    EXPECT_EQ(0xB0u, s.pixel(0, 101));
    EXPECT_EQ(0xC0u, s.pixel(1, 101));
    EXPECT_EQ(0xFFEEDDu, s.pixel(40, 80));
    EXPECT_EQ(0xFFEEDDu, s.pixel(45, 93));  // pixel 265 of the tile, row 13
    EXPECT_EQ(0x123456u, s.pixel(46, 93));
    EXPECT_EQ(0x105u, s.pixel(60, 80));
    EXPECT_EQ(0x105u, s.pixel(62, 80));
    EXPECT_EQ(0x105u, s.pixel(63, 80));
    EXPECT_EQ(0x101u, s.pixel(64, 80));
    EXPECT_EQ(0x101u, s.pixel(79, 93));
}

TEST(ZrleEncoding, LargeRectangleThenTheStreamGoesOn) {
    // Raw tiles of 256 x 256 inflate past the first output buffer of 128 KiB.
    Session s(test::format32(), 256, 256);
    Deflater d;
    Wire tiles;
    for (int t = 0; t < 16; ++t) {
        tiles.u8(0);
        for (int i = 0; i < 64 * 64; ++i) tiles.cpx(static_cast<uint32_t>(t << 16 | i));
    }
    Wire w;
    w.update(2);
    zlibData(w.rect(0, 0, 256, 256, rfbEncodingZRLE), d, tiles);
    zlibData(w.rect(5, 5, 1, 1, rfbEncodingZRLE), d, Wire().u8(1).cpx(0xABCDEF));
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(0x0F0FFFu, s.pixel(255, 255));
    EXPECT_EQ(0xABCDEFu, s.pixel(5, 5));
}

TEST(ZlibHexEncoding, PlainAndCompressedTiles) {
    Session s;
    Deflater raw, hex;
    Wire w;
    w.update(2).rect(0, 0, 40, 16, rfbEncodingZlibHex);
    // Tile 0: raw pixels through the raw stream.
    Wire pixels;
    for (int i = 0; i < 16 * 16; ++i) pixels.px(static_cast<uint32_t>(0x1000 + i));
    auto packed = raw.compress(pixels.b);
    w.u8(32).u16(static_cast<uint16_t>(packed.size())).bytes(packed);
    // Tile 1: a compressed Hextile body with its coloured subrectangles.
    packed =
        hex.compress(Wire().px(0x77).u8(2).px(0x88).u8(0x00).u8(0x11).px(0x99).u8(0x3A).u8(0x21).b);
    w.u8(64 | 2 | 8 | 16).u16(static_cast<uint16_t>(packed.size())).bytes(packed);
    // Tile 2 (8 wide): plain Hextile, the background carried over.
    w.u8(0);
    // A second rectangle: both streams run on.
    w.rect(48, 32, 16, 16, rfbEncodingZlibHex);
    packed = hex.compress(Wire().px(0x55).b);
    w.u8(64 | 2).u16(static_cast<uint16_t>(packed.size())).bytes(packed);
    s.feed(w);
    ASSERT_TRUE(s.clean()) << s.host.streamErrors.front();
    EXPECT_EQ(0x1000u, s.pixel(0, 0));
    EXPECT_EQ(0x10FFu, s.pixel(15, 15));
    EXPECT_EQ(0x88u, s.pixel(16, 0));
    EXPECT_EQ(0x88u, s.pixel(17, 1));
    EXPECT_EQ(0x77u, s.pixel(18, 0));
    EXPECT_EQ(0x99u, s.pixel(19, 10));  // 0x3A 0x21: x 3, y 10, 3 x 2
    EXPECT_EQ(0x99u, s.pixel(21, 11));
    EXPECT_EQ(0x77u, s.pixel(22, 11));
    EXPECT_EQ(0x77u, s.pixel(39, 15));
    EXPECT_EQ(0x55u, s.pixel(63, 47));
}

TEST(ZlibEncodings, FaultsEndTheReaderWithAStreamError) {
    const auto zrle = [](uint16_t w, uint16_t h, const Wire& tiles) {
        Deflater d;
        Wire wire;
        wire.update(1);
        return zlibData(wire.rect(0, 0, w, h, rfbEncodingZRLE), d, tiles);
    };
    const auto zlib = [](uint16_t w, uint16_t h, const Wire& plain) {
        Deflater d;
        Wire wire;
        wire.update(1);
        return zlibData(wire.rect(0, 0, w, h, rfbEncodingZlib), d, plain);
    };
    const auto zlibHex = [](uint8_t subencoding, const Wire& body) {
        Deflater d;
        const auto packed = d.compress(body.b);
        return Wire()
            .update(1)
            .rect(0, 0, 8, 8, rfbEncodingZlibHex)
            .u8(subencoding)
            .u16(static_cast<uint16_t>(packed.size()))
            .bytes(packed);
    };
    // A bad first tile in front of more data than one piece of inflating takes, so the tile is
    // decoded while the rest is still to come; `tail` goes after the compressed data.
    const auto badTileFirst = [](const Wire& tail) {
        Wire tiles;
        tiles.u8(17);
        uint32_t seed = 1;
        for (int i = 0; i < 160 * 140 * 3; ++i) {
            seed = seed * 1103515245 + 12345;
            tiles.u8(static_cast<uint8_t>(seed >> 24));
        }
        Deflater d;
        const auto packed = d.compress(tiles.b);
        Wire wire;
        wire.update(1).rect(0, 0, 160, 140, rfbEncodingZRLE);
        return wire.u32(static_cast<uint32_t>(packed.size() + tail.b.size()))
            .bytes(packed)
            .bytes(tail.b);
    };
    const struct {
        const char* why;
        Wire wire;
        const char* error;
    } kCases[] = {
        {"bad first tile of a long rectangle", badTileFirst(Wire()), "Unknown ZRLE subencoding"},
        {"bad first tile of a long rectangle whose later data is not zlib",
         badTileFirst(Wire().u32(0xFFFFFFFF)), "Compression error"},
        {"ZRLE subencoding 17 is not defined", zrle(4, 4, Wire().u8(17)),
         "Unknown ZRLE subencoding"},
        {"ZRLE subencoding 129 is not defined", zrle(4, 4, Wire().u8(129)),
         "Unknown ZRLE subencoding"},
        {"plain run of 17 pixels in a 16-pixel tile", zrle(4, 4, Wire().u8(128).cpx(1).u8(16)),
         "Run outside its tile"},
        {"palette run one past its tile after a single pixel",
         zrle(4, 4, Wire().u8(130).cpx(1).cpx(2).u8(0x00).u8(0x81).u8(15)), "Run outside its tile"},
        {"packed index 3 with 3 colours", zrle(4, 1, Wire().u8(3).cpx(1).cpx(2).cpx(3).u8(0x1B)),
         "Palette index out of range"},
        {"palette-run index 2 with 2 colours", zrle(4, 1, Wire().u8(130).cpx(1).cpx(2).u8(0x02)),
         "Palette index out of range"},
        {"raw tile one pixel short", zrle(2, 2, Wire().u8(0).cpx(1).cpx(2).cpx(3)),
         "Compressed rectangle data too short"},
        {"second tile missing", zrle(65, 1, Wire().u8(1).cpx(1)),
         "Compressed rectangle data too short"},
        {"ZRLE data that is not zlib",
         Wire().update(1).rect(0, 0, 4, 4, rfbEncodingZRLE).u32(4).u32(0xDEADBEEF),
         "Compression error"},
        {"Zlib rectangle one pixel short", zlib(2, 2, Wire().px(1).px(2).px(3)),
         "Compressed rectangle data too short"},
        {"Zlib rectangle one pixel long", zlib(1, 1, Wire().px(1).px(2)), "Compression error"},
        {"ZlibHex subrectangle past its 8-pixel tile",
         zlibHex(64 | 8, Wire().u8(1).u8(0x40).u8(0x40)), "Subrectangle outside its rectangle"},
        {"ZlibHex body announcing two subrectangles and holding one",
         zlibHex(64 | 8, Wire().u8(2).u8(0x00).u8(0x00)), "Compressed rectangle data too short"},
        {"ZlibHex raw tile one pixel short", zlibHex(32, Wire().fill(63 * 4, 1)),
         "Compressed rectangle data too short"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s;
        s.feed(c.wire);
        EXPECT_TRUE(s.stopped());
        EXPECT_EQ(std::vector<std::string>{c.error}, s.host.streamErrors);
        EXPECT_EQ(0, s.host.updatesFinished);
    }
}

}  // namespace
}  // namespace pellam
