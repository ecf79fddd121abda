// Bitmap and palette updates from the receive cursor into a frame buffer through the driver.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rdp/RDPBitmapUpdate.h"
#include "rdp/RDPContext.h"

namespace {

// A frame buffer behind the driver calls, and the calls in order.
struct FakeScreen {
    // bpp counts bytes per pixel, not bits: 4 gives 32-bit pixels and 2 gives 16-bit ones, and the
    // fixture copies the 16 x 8 size into the context's desktop size.
    int width = 16, height = 8, bpp = 4;
    bool noBuffer = false;
    std::vector<uint8_t> pixels;
    std::vector<std::string> calls;

    static FakeScreen* of(void* ctx) { return static_cast<FakeScreen*>(ctx); }
    static void begin(void* ctx) { of(ctx)->calls.push_back("begin"); }
    static void end(void* ctx) { of(ctx)->calls.push_back("end"); }
    // Returns the address of pixel (x, y) with a stride of width * bpp and ignores the rectangle's
    // size; at 4 bytes per pixel, (2, 3) lands at 3 * 64 + 2 * 4 = 200. With noBuffer set, the
    // stride and depth are still filled in but the address is null.
    static void getRect(void* ctx, int x, int y, int, int, uint8_t** address, int* stride, int* bpp) {
        FakeScreen* s = of(ctx);
        *stride = s->width * s->bpp;
        *bpp = s->bpp;
        *address = s->noBuffer ? nullptr : s->pixels.data() + size_t(y) * *stride + size_t(x) * s->bpp;
    }
    // Records each reported rectangle as text, so a test can compare the whole call order, such as
    // begin, rect 2,3 4x2, end, as one vector of strings.
    static void updateRect(void* ctx, int x, int y, int w, int h) {
        of(ctx)->calls.push_back("rect " + std::to_string(x) + "," + std::to_string(y) + " " +
                                 std::to_string(w) + "x" + std::to_string(h));
    }
    // Reads the little-endian pixel at (x, y) as if it had 4 bytes per pixel; pixel16 below
    // assumes 2, so each helper only means something at its own depth.
    uint32_t pixel32(int x, int y) const {
        uint32_t v;
        std::memcpy(&v, &pixels[(size_t(y) * width + size_t(x)) * 4], 4);
        return v;
    }
    uint16_t pixel16(int x, int y) const {
        uint16_t v;
        std::memcpy(&v, &pixels[(size_t(y) * width + size_t(x)) * 2], 2);
        return v;
    }
};

// The callbacks go in the struct's declared field order, with the first entry left null; each one
// receives the FakeScreen that the fixture stores as piodrv_ctx.
const _rdpc_io_driver kDriver = {
    nullptr, FakeScreen::begin, FakeScreen::getRect, FakeScreen::updateRect, FakeScreen::end,
};

// Little-endian bytes of a bitmap update after its updateType.
struct Update {
    std::vector<uint8_t> bytes;
    // Appends the low byte and then the high byte, so 0x1234 becomes 34 12; only 16 bits are kept,
    // so a 32-bit field is written as two calls, low half first.
    Update& u16(int v) {
        bytes.push_back(uint8_t(v));
        bytes.push_back(uint8_t(v >> 8));
        return *this;
    }
    Update& raw(std::initializer_list<uint8_t> b) {
        bytes.insert(bytes.end(), b);
        return *this;
    }
    Update& fill(size_t n, uint8_t v) {
        bytes.insert(bytes.end(), n, v);
        return *this;
    }
    // TS_BITMAP_DATA header.
    Update& rect(int left, int top, int right, int bottom, int width, int height, int bits, int flags,
                 int length) {
        // Nine 16-bit fields, 18 bytes; destRight and destBottom are inclusive, so left 2 and
        // right 5 cover four pixels.
        return u16(left).u16(top).u16(right).u16(bottom).u16(width).u16(height).u16(bits).u16(flags).u16(length);
    }
};

class BitmapUpdate : public testing::Test {
protected:
    BitmapUpdate() : m_ctx(std::make_unique<_rdpc>()) {
        m_ctx->desktopWidth = m_screen.width;
        m_ctx->desktopHeight = m_screen.height;
        m_ctx->piodrv = &kDriver;
        m_ctx->piodrv_ctx = &m_screen;
        useDepth(4);
    }
    // Fills every byte with 0xEE, so a byte that no decoder wrote stays recognisable and a kept
    // fourth byte reads as 0xEE.
    void useDepth(int bpp) {
        m_screen.bpp = bpp;
        m_screen.pixels.assign(size_t(m_screen.width) * m_screen.height * bpp, 0xEE);
    }
    int process(const Update& u) {
        // The receive cursor reads from m_bytes, which keeps the copy alive until the next call;
        // the result is 1 on success and -1 on failure.
        m_bytes = u.bytes;
        sb_init_read(&m_ctx->recv, m_bytes.data(), int32_t(m_bytes.size()));
        return rdpc_bio_process_bitmap_update(m_ctx.get());
    }
    int palette(const Update& u) {
        m_bytes = u.bytes;
        sb_init_read(&m_ctx->recv, m_bytes.data(), int32_t(m_bytes.size()));
        return rdpc_bio_process_palette_update(m_ctx.get());
    }

    FakeScreen m_screen;
    std::unique_ptr<_rdpc> m_ctx;
    std::vector<uint8_t> m_bytes;
};

TEST_F(BitmapUpdate, RawTwentyFourBitRowsAreBottomUpAndKeepTheFourthByte) {
    Update u;
    // One rectangle from (2, 3) to (5, 4), 4 x 2 pixels at 24 bits in 24 = 4 * 2 * 3 raw bytes;
    // source pixel i is the bytes i, 0x10 + i, 0x20 + i.
    u.u16(1).rect(2, 3, 5, 4, 4, 2, 24, 0, 24);
    for (int i = 0; i < 8; ++i)
        u.raw({uint8_t(i), uint8_t(0x10 + i), uint8_t(0x20 + i)});
    ASSERT_EQ(1, process(u));
    EXPECT_EQ((std::vector<std::string>{"begin", "rect 2,3 4x2", "end"}), m_screen.calls);
    // Pixel (2, 3) is source pixel 4, the first of the second row: its bytes 04 14 24 become
    // 0x241404 under the kept 0xEE.
    EXPECT_EQ(0xEE241404u, m_screen.pixel32(2, 3)) << "second source row on top";
    EXPECT_EQ(0xEE201000u, m_screen.pixel32(2, 4)) << "first source row at the bottom";
    EXPECT_EQ(0xEE231303u, m_screen.pixel32(5, 4));
    EXPECT_EQ(0xEEEEEEEEu, m_screen.pixel32(6, 4)) << "nothing beyond the rectangle";
}

TEST_F(BitmapUpdate, CompressedRectangleWithItsHeader) {
    useDepth(2);
    Update u;
    // 16-bit, row width 8 (cbScanWidth 16 bytes), 6 pixels drawn, one colour run of 8.
    u.u16(1).rect(0, 0, 5, 0, 8, 1, 16, 0x0001, 8 + 3).u16(0).u16(3).u16(16).u16(16).raw({0x68, 0x34, 0x12});
    ASSERT_EQ(1, process(u));
    // Eight pixels decode, but destRight 5 draws only six of them.
    EXPECT_EQ(0x1234, m_screen.pixel16(5, 0));
    EXPECT_EQ(0xEEEE, m_screen.pixel16(6, 0));
}

TEST_F(BitmapUpdate, CompressedRectangleWithoutItsHeader) {
    useDepth(2);
    Update u;
    // With flags 0x0401, length 3 counts only the RLE bytes and no 8-byte header comes before
    // them; the 15-bit source goes into the 16-bit frame buffer.
    u.u16(1).rect(0, 0, 3, 0, 4, 1, 15, 0x0401, 3).raw({0x64, 0x21, 0x00});
    ASSERT_EQ(1, process(u));
    EXPECT_EQ(0x0021, m_screen.pixel16(3, 0));
}

TEST_F(BitmapUpdate, EightBitsUseThePaletteOnceOneArrives) {
    Update rect;
    rect.u16(1).rect(0, 0, 3, 0, 4, 1, 8, 0, 4).raw({1, 2, 3, 4});
    ASSERT_EQ(1, process(rect));
    EXPECT_EQ(0u, m_screen.pixel32(0, 0)) << "no palette yet: black";

    Update pal;
    // A 2-byte pad, then numberColors 256 as a 32-bit value written in two halves, then 768 bytes
    // of red, green, blue triples.
    pal.u16(0).u16(256).u16(0);  // pad, numberColors (u32)
    for (int i = 0; i < 256; ++i)
        pal.raw({uint8_t(i), uint8_t(i + 1), uint8_t(i + 2)});  // red, green, blue
    ASSERT_EQ(1, palette(pal));
    // Entry 2 holds red 2, green 3 and blue 4, stored with blue in the low byte.
    EXPECT_EQ(0x02020304u, m_ctx->palette[2]);
    ASSERT_EQ(1, process(rect));
    EXPECT_EQ(0x01010203u, m_screen.pixel32(0, 0));
    EXPECT_EQ(0x04040506u, m_screen.pixel32(3, 0));
}

TEST_F(BitmapUpdate, MalformedPalettesFail) {
    Update short_;
    // 767 bytes is one short of 256 * 3; the second case has all 768 bytes but a count of 255 and
    // is refused as well.
    short_.u16(0).u16(256).u16(0).fill(767, 0);
    EXPECT_EQ(-1, palette(short_)) << "one byte short";
    Update fewer;
    fewer.u16(0).u16(255).u16(0).fill(768, 0);
    EXPECT_EQ(-1, palette(fewer)) << "numberColors 255";
}

TEST_F(BitmapUpdate, NoRectangles) {
    ASSERT_EQ(1, process(Update().u16(0)));
    EXPECT_EQ((std::vector<std::string>{"begin", "end"}), m_screen.calls);
}

TEST_F(BitmapUpdate, RectanglesThatFail) {
    const struct {
        const char* why;
        Update update;
        int bpp;
    } kCases[] = {
        {"32 bits per pixel", Update().u16(1).rect(0, 0, 3, 0, 4, 1, 32, 0, 16).fill(16, 0), 4},
        {"row width not a multiple of 4: cbScanWidth 130 at 8 bits",
         Update().u16(1).rect(0, 0, 3, 0, 4, 1, 8, 1, 11).u16(0).u16(3).u16(130).u16(0).raw({0x64, 1}), 4},
        {"height differs from destBottom - destTop + 1", Update().u16(1).rect(0, 0, 3, 1, 4, 1, 8, 0, 4).fill(4, 1), 4},
        {"right edge outside the desktop", Update().u16(1).rect(13, 0, 16, 0, 4, 1, 8, 0, 4).fill(4, 1), 4},
        {"bottom edge outside the desktop", Update().u16(1).rect(0, 8, 3, 8, 4, 1, 8, 0, 4).fill(4, 1), 4},
        {"destRight left of destLeft", Update().u16(1).rect(5, 0, 3, 0, 4, 1, 8, 0, 4).fill(4, 1), 4},
        {"raw width above the row width", Update().u16(1).rect(0, 0, 7, 0, 4, 1, 8, 0, 8).fill(8, 1), 4},
        {"raw data one byte short of height x row width",
         Update().u16(1).rect(0, 0, 3, 1, 4, 2, 8, 0, 7).fill(7, 1), 4},
        {"data shorter than bitmapLength", Update().u16(1).rect(0, 0, 3, 0, 4, 1, 8, 0, 5).fill(4, 1), 4},
        {"truncated rectangle header", Update().u16(1).u16(0).u16(0), 4},
        {"16-bit source into a 32-bit frame buffer", Update().u16(1).rect(0, 0, 3, 0, 4, 1, 16, 0, 8).fill(8, 1), 4},
        {"24-bit source into a 16-bit frame buffer", Update().u16(1).rect(0, 0, 3, 0, 4, 1, 24, 0, 12).fill(12, 1), 2},
        {"bad RLE stream", Update().u16(1).rect(0, 0, 3, 0, 4, 1, 8, 1, 9).u16(0).u16(1).u16(4).u16(4).raw({0xA0}), 4},
    };
    // Each case starts from a freshly filled frame buffer at its own depth and an empty call list,
    // so nothing from an earlier case is counted.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        useDepth(c.bpp);
        m_screen.calls.clear();
        EXPECT_EQ(-1, process(c.update));
        EXPECT_EQ(std::vector<std::string>{"begin"}, m_screen.calls) << "no rect, no end";
        EXPECT_EQ(std::vector<uint8_t>(m_screen.pixels.size(), 0xEE), m_screen.pixels);
    }
}

TEST_F(BitmapUpdate, EarlierRectanglesStayWhenALaterOneFails) {
    Update u;
    // The first rectangle, 24-bit on row 0, is drawn and reported; the second is 32-bit and fails,
    // so end is never called.
    u.u16(2).rect(0, 0, 3, 0, 4, 1, 24, 0, 12).fill(12, 0x11).rect(0, 1, 3, 1, 4, 1, 32, 0, 16).fill(16, 0);
    EXPECT_EQ(-1, process(u));
    EXPECT_EQ((std::vector<std::string>{"begin", "rect 0,0 4x1"}), m_screen.calls);
    EXPECT_EQ(0xEE111111u, m_screen.pixel32(0, 0));
}

TEST_F(BitmapUpdate, NoFrameBufferFails) {
    m_screen.noBuffer = true;
    EXPECT_EQ(-1, process(Update().u16(1).rect(0, 0, 3, 0, 4, 1, 8, 0, 4).fill(4, 1)));
}

TEST_F(BitmapUpdate, ARectangleFillingTheDesktopFits) {
    Update u;
    // destRight 15 and destBottom 7 are the last column and row of the 16 x 8 desktop, and the
    // inclusive edges accept them; 128 raw bytes fill it at 8 bits.
    u.u16(1).rect(0, 0, 15, 7, 16, 8, 8, 0, 16 * 8).fill(16 * 8, 0);
    EXPECT_EQ(1, process(u));
}

} // namespace
