/*
 * Drives FrameBufferUpdater with server messages built byte by byte through Wire, then checks what
 * the test host recorded and the pixels that were decoded. The cases cover the bell, cut text,
 * colour map and update messages; the Raw, CopyRect, RRE, Hextile and rich cursor encodings; and
 * the pointer-position and media-keys pseudo-encodings. They also cover faults that stop the
 * reader. Finally, they check that input split at any byte, or read concurrently under the pixel
 * lock, gives the same picture.
 */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "UpdaterFixtures.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/RichCursorReader.h"

namespace pellam {
namespace {

using test::Wire;

// A smaller frame buffer than the fixture's.
struct Session : test::Session {
    // The frame buffer is 64 x 48 instead of the fixture's 160 x 140, so fault cases reach the
    // edges with small numbers: x 60 plus width 5 is 65, one past the edge.
    explicit Session(_rfbPixelFormat format = test::format32(), uint16_t w = 64, uint16_t h = 48)
        : test::Session(format, w, h) {}
};

TEST(FrameBufferUpdater, BellZeroRectanglesAndPointerPosition) {
    Session s;
    // Type 2 is the bell. An update with no rectangles between two bells finishes nothing and
    // changes nothing, as the zero counts show.
    s.feed(Wire().u8(2).update(0).u8(2));
    EXPECT_EQ(0, s.host.updatesFinished);
    EXPECT_TRUE(s.host.changed.empty());
    // A pointer-position rectangle carries no data: its x and y are the cursor location, yet it
    // still reports a changed rectangle and ends the update.
    s.feed(Wire().update(1).rect(17, 9, 0, 0, rfbEncodingPointerPos));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{17, 9}}), s.host.cursorLocations);
    ASSERT_EQ(1u, s.host.changed.size());
    EXPECT_EQ(17, s.host.changed[0].x);
    EXPECT_EQ(1, s.host.updatesFinished);
    EXPECT_EQ(1, s.host.firstUpdates);
    // Media keys also reads no data; it only tells the host that the server supports them.
    s.feed(Wire().update(1).rect(0, 0, 0, 0, rfbEncodingMediaKeys));
    EXPECT_EQ(1, s.host.mediaKeys);
    EXPECT_EQ(2, s.host.updatesFinished);
    EXPECT_EQ(1, s.host.firstUpdates);  // only the first update of the updater's life
    EXPECT_TRUE(s.updater->gotFirstUpdate());
    EXPECT_TRUE(s.host.streamErrors.empty());
}

TEST(FrameBufferUpdater, CutText) {
    Session s;
    // Type 3 is followed by three padding bytes and a 32-bit length. The empty text is still
    // reported, and the byte 0xE9 reaches the host unchanged rather than converted to UTF-8.
    s.feed(Wire().u8(3).u8(0).u16(0).u32(0).u8(3).u8(0).u16(0).u32(3).u8('a').u8(0xE9).u8('z'));
    EXPECT_EQ((std::vector<std::string>{"", "a\xE9z"}), s.host.cutTexts);
    EXPECT_EQ(0, s.updater->state());
}

TEST(FrameBufferUpdater, ColourMapEntries) {
    Session s(test::format8Palette());
    auto table = s.host.fb->colorMapTable();
    // Neighbours of the written range are preset so that the test can show only entries 10 and 11
    // change.
    table[9] = table[12] = 0x123456;
    // Type 1 is followed by padding, first index 10 and count 2, then a 16-bit red, green and blue
    // for each entry.
    s.feed(Wire()
               .u8(1)
               .u8(0)
               .u16(10)
               .u16(2)
               .u16(0xFF00)
               .u16(0x8000)
               .u16(0x0100)
               .u16(0x00FF)
               .u16(0x1200)
               .u16(0xAB00));
    // Each component keeps its high byte: 0xFF00, 0x8000 and 0x0100 give 0xFF, 0x80 and 0x01,
    // packed as red at bit 16, green at bit 8 and blue at bit 0.
    EXPECT_EQ(0x00FF8001u, table[10]);
    EXPECT_EQ(0x000012ABu, table[11]);
    EXPECT_EQ(0x123456u, table[9]);
    EXPECT_EQ(0x123456u, table[12]);
    // Index 255 with count 1 is the last entry accepted; the same index with count 2 fails in the
    // faults test.
    s.feed(Wire().u8(1).u8(0).u16(255).u16(1).u16(0xFF00).u16(0xFF00).u16(0xFF00));
    EXPECT_EQ(0x00FFFFFFu, table[255]);
    EXPECT_TRUE(s.host.streamErrors.empty());
}

// In the Hextile cases, flags 8 | 4 mean subrectangles with a foreground colour. Position byte
// 0x40 is x 4, y 0 and size byte 0x40 is 5 x 1, so 4 + 5 passes the 8-pixel tile. This holds even
// in the second tile of a 24-pixel-wide rectangle, since subrectangles are bounded by their tile.
TEST(FrameBufferUpdater, FaultsEndTheReaderWithAStreamError) {
    // In the other cases, 65535 + 2 wraps to 1 in 16 bits but must still fail. A copy source at y
    // 41 with height 8 ends at 49, past 48 rows. An RRE count of 0xFFFFFFFF at 12 bytes each fails
    // on length before any data arrives, and so does a 65535 x 65535 cursor.
    const struct {
        const char* why;
        Wire wire;
        const char* error;
    } kCases[] = {
        {"message type 7", Wire().u8(7), "Unknown server message"},
        {"encoding 4", Wire().update(1).rect(0, 0, 1, 1, 4), "Unknown encoding"},
        {"colour entries 255 and 256: one past the table", Wire().u8(1).u8(0).u16(255).u16(2),
         "Colour map entries out of range"},
        {"raw rectangle one column past the right edge",
         Wire().update(1).rect(60, 0, 5, 1, rfbEncodingRaw), "Rectangle outside the frame buffer"},
        {"raw rectangle one row past the bottom",
         Wire().update(1).rect(0, 0, 64, 49, rfbEncodingRaw), "Rectangle outside the frame buffer"},
        {"rectangle at 65535 whose end overflows 16 bits",
         Wire().update(1).rect(65535, 0, 2, 1, rfbEncodingHextile),
         "Rectangle outside the frame buffer"},
        {"copy source one row past the bottom",
         Wire().update(1).rect(0, 0, 8, 8, rfbEncodingCopyRect).u16(0).u16(41),
         "Copy source outside the frame buffer"},
        {"RRE subrectangle one pixel past its rectangle",
         Wire()
             .update(1)
             .rect(0, 0, 8, 8, rfbEncodingRRE)
             .u32(1)
             .px(0)
             .px(1)
             .u16(4)
             .u16(0)
             .u16(5)
             .u16(1),
         "Subrectangle outside its rectangle"},
        {"RRE count whose length passes any buffer",
         Wire().update(1).rect(0, 0, 8, 8, rfbEncodingRRE).u32(0xFFFFFFFF).px(0),
         "Rectangle data too long"},
        {"Hextile subrectangle past its 8-pixel-wide tile",
         Wire()
             .update(1)
             .rect(0, 0, 8, 8, rfbEncodingHextile)
             .u8(8 | 4)
             .px(5)
             .u8(1)
             .u8(0x40)
             .u8(0x40),
         "Subrectangle outside its rectangle"},
        {"Hextile subrectangle past its tile in the second tile of one run",
         Wire()
             .update(1)
             .rect(0, 0, 24, 8, rfbEncodingHextile)
             .u8(2)
             .px(7)
             .u8(8 | 4)
             .px(5)
             .u8(1)
             .u8(0x40)
             .u8(0x40),
         "Subrectangle outside its rectangle"},
        {"cut text longer than any buffer", Wire().u8(3).u8(0).u16(0).u32(0xFFFFFFFF),
         "Message too long"},
        {"rich cursor whose length passes any buffer",
         Wire().update(1).rect(0, 0, 65535, 65535, rfbEncodingRichCursor),
         "Rectangle data too long"},
    };
    // Each case gets a fresh session. A fault must stop the reader with exactly one error, mark
    // the disconnection as expected, ask to wait for the user and finish no update.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s;
        s.feed(c.wire);
        EXPECT_TRUE(s.stopped());
        EXPECT_EQ(std::vector<std::string>{c.error}, s.host.streamErrors);
        EXPECT_TRUE(s.host.expectingDisconnection);
        EXPECT_TRUE(s.updater->needToWaitForUserInput());
        EXPECT_EQ(0, s.host.updatesFinished);
        // Nothing more is consumed, whatever follows.
        s.feed(Wire().u8(3).u8(0).u16(0).u32(0));
        EXPECT_TRUE(s.host.cutTexts.empty());
    }
}

// All five rectangles, the empty one included, are reported as changed.
TEST(FrameBufferUpdater, RawCopyRectAndRre) {
    Session s;
    Wire w;
    w.update(5);
    w.rect(0, 0, 0, 5, rfbEncodingRaw);  // empty: nothing read, nothing written
    w.rect(1, 2, 2, 2, rfbEncodingRaw).px(0x010203).px(0x040506).px(0x070809).px(0x0A0B0C);
    // Scroll rows 2..3 down by one (overlapping source and destination).
    w.rect(1, 3, 2, 2, rfbEncodingCopyRect).u16(1).u16(2);
    w.rect(10, 10, 6, 4, rfbEncodingRRE).u32(0).px(0xAA);
    // Background 0xBB is followed by two subrectangles relative to the rectangle. 0xCC at 1,1 of 2
    // x 2 covers 21..22 by 11..12, and 0xDD at 5,3 is the single pixel 25,13.
    w.rect(20, 10, 6, 4, rfbEncodingRRE)
        .u32(2)
        .px(0xBB)
        .px(0xCC)
        .u16(1)
        .u16(1)
        .u16(2)
        .u16(2)
        .px(0xDD)
        .u16(5)
        .u16(3)
        .u16(1)
        .u16(1);
    s.feed(w);
    ASSERT_TRUE(s.host.streamErrors.empty());
    EXPECT_EQ(1, s.host.updatesFinished);
    EXPECT_EQ(5u, s.host.changed.size());
    // Row 4 holding the old row 3 shows that the copy reads its source before overwriting. A
    // top-down copy in place would have put row 2's pixels there.
    EXPECT_EQ(0x010203u, s.pixel(1, 2));
    EXPECT_EQ(0x040506u, s.pixel(2, 2));
    EXPECT_EQ(0x010203u, s.pixel(1, 3));  // the picture as it was before the copy
    EXPECT_EQ(0x040506u, s.pixel(2, 3));
    EXPECT_EQ(0x070809u, s.pixel(1, 4));
    EXPECT_EQ(0x0A0B0Cu, s.pixel(2, 4));
    EXPECT_EQ(0u, s.pixel(0, 0));
    EXPECT_EQ(0xAAu, s.pixel(10, 10));
    EXPECT_EQ(0xAAu, s.pixel(15, 13));
    EXPECT_EQ(0xBBu, s.pixel(20, 10));
    EXPECT_EQ(0xCCu, s.pixel(21, 11));
    EXPECT_EQ(0xCCu, s.pixel(22, 12));
    EXPECT_EQ(0xBBu, s.pixel(23, 12));
    EXPECT_EQ(0xDDu, s.pixel(25, 13));
}

TEST(FrameBufferUpdater, HextileTilesAndCarriedColours) {
    Session s;
    Wire w;
    // 40 x 20: 3 x 2 tiles; the right column is 8 wide, the bottom row 4 high.
    w.update(3).rect(0, 0, 40, 20, rfbEncodingHextile);
    w.u8(2).px(0x11);                // tile 0: background only
    w.u8(0);                         // tile 1: the background carried over
    w.u8(1).fill(8 * 16 * 4, 0x22);  // tile 2: raw, 8 x 16
    w.u8(2 | 4 | 8).px(0x33).px(0x44).u8(1).u8(0x12).u8(0x11);  // tile 3 (16 x 4): x 1, y 2, 2 x 2
    w.u8(8 | 16).u8(1).px(0x55).u8(0x00).u8(0x00);              // tile 4: coloured 1 x 1 subrect
    w.u8(1).fill(8 * 4 * 4, 0x66);                              // tile 5: raw, 8 x 4
    // One whole tile: background carried from tile 3, subrect 0x3A 0x21 is x 3, y 10, 3 x 2.
    w.rect(0, 24, 16, 16, rfbEncodingHextile).u8(4 | 8).px(0x77).u8(1).u8(0x3A).u8(0x21);
    // A tile of a later rectangle takes the background of the tile before it.
    w.rect(48, 40, 4, 4, rfbEncodingHextile).u8(0);
    s.feed(w);
    ASSERT_TRUE(s.host.streamErrors.empty());
    EXPECT_EQ(1, s.host.updatesFinished);
    // Tile 1 names no background, so it shows 0x11 carried over from tile 0.
    EXPECT_EQ(0x11u, s.pixel(0, 0));
    EXPECT_EQ(0x11u, s.pixel(31, 15));
    EXPECT_EQ(0x22222222u, s.pixel(32, 0));
    EXPECT_EQ(0x22222222u, s.pixel(39, 15));
    EXPECT_EQ(0u, s.pixel(40, 0));  // nothing past the rectangle
    EXPECT_EQ(0x33u, s.pixel(0, 16));
    EXPECT_EQ(0x44u, s.pixel(1, 18));
    EXPECT_EQ(0x44u, s.pixel(2, 19));
    EXPECT_EQ(0x33u, s.pixel(3, 19));
    // Tile 4 names no background, so its uncovered pixels keep tile 3's 0x33. The raw tiles 2 and
    // 5 do not replace the carried colour, which is why both later rectangles still draw 0x33.
    EXPECT_EQ(0x55u, s.pixel(16, 16));
    EXPECT_EQ(0x33u, s.pixel(17, 16));
    EXPECT_EQ(0x66666666u, s.pixel(39, 19));
    // Row 20 lies below the 20-row rectangle and above the second one, which starts at row 24.
    EXPECT_EQ(0u, s.pixel(0, 20));
    // The subrectangle at 3,10 of the tile at 0,24 covers 3..5 by 34..35, and the pixels around it
    // are the carried 0x33.
    EXPECT_EQ(0x33u, s.pixel(2, 34));
    EXPECT_EQ(0x77u, s.pixel(3, 34));
    EXPECT_EQ(0x77u, s.pixel(5, 35));
    EXPECT_EQ(0x33u, s.pixel(6, 35));
    EXPECT_EQ(0x33u, s.pixel(3, 36));
    EXPECT_EQ(0x33u, s.pixel(51, 43));
}

// A zero-width Hextile rectangle has no tiles, so no bytes are read for it and the raw pixel that
// follows is decoded as the next rectangle.
TEST(FrameBufferUpdater, ZeroSizeHextileEndsAtOnce) {
    Session s;
    s.feed(Wire()
               .update(2)
               .rect(5, 5, 0, 16, rfbEncodingHextile)
               .rect(0, 0, 1, 1, rfbEncodingRaw)
               .px(7));
    EXPECT_TRUE(s.host.streamErrors.empty());
    EXPECT_EQ(7u, s.pixel(0, 0));
    EXPECT_EQ(1, s.host.updatesFinished);
}

// The mask has one byte per row of an 8-wide cursor: 0x10 sets one bit and 0x30 sets two. Twelve
// one-pixel rows and two two-pixel rows count as a text cursor; eight of each do not.
TEST(FrameBufferUpdater, RichCursorClassifiesItsMask) {
    const auto mask = [](int oneBit, int twoBits, int total) {
        Wire w;
        for (int i = 0; i < total; ++i) w.u8(i < oneBit ? 0x10 : i < oneBit + twoBits ? 0x30 : 0);
        return w.b;
    };
    Session s;
    // 8 x 16: 8 x 16 x 4 pixel bytes, then 16 mask bytes.
    Wire thin;
    thin.update(1).rect(0, 0, 8, 16, rfbEncodingRichCursor).fill(8 * 16 * 4, 0);
    const auto thinMask = mask(12, 2, 16);
    thin.b.insert(thin.b.end(), thinMask.begin(), thinMask.end());
    Wire wide;
    wide.update(1).rect(0, 0, 8, 16, rfbEncodingRichCursor).fill(8 * 16 * 4, 0);
    const auto wideMask = mask(8, 8, 16);
    wide.b.insert(wide.b.end(), wideMask.begin(), wideMask.end());
    s.feed(thin);
    s.feed(wide);
    s.feed(Wire().update(1).rect(0, 0, 0, 0, rfbEncodingRichCursor));  // empty: reports nothing
    EXPECT_EQ((std::vector<bool>{true, false}), s.host.cursorWillType);
    // The empty cursor still ends its update, so three updates finish although only two cursors
    // are reported.
    EXPECT_EQ(3, s.host.updatesFinished);
    EXPECT_TRUE(s.host.streamErrors.empty());
}

TEST(FrameBufferUpdater, EightBitPixelsGoThroughTheTables) {
    Session palette(test::format8Palette(), 8, 8);
    // Palette entry 3 becomes the high bytes 0x11, 0x22 and 0x33. Index 3 therefore reads as
    // 0x112233 in the 32-bit buffer, and the unset entry 0 reads as 0.
    palette.feed(Wire().u8(1).u8(0).u16(3).u16(1).u16(0x1100).u16(0x2200).u16(0x3300));
    palette.feed(Wire()
                     .update(2)
                     .rect(0, 0, 2, 1, rfbEncodingRaw)
                     .u8(3)
                     .u8(0)
                     .rect(4, 4, 2, 2, rfbEncodingRRE)
                     .u32(0)
                     .u8(3));
    EXPECT_EQ(0x112233u, palette.pixel(0, 0));
    EXPECT_EQ(0u, palette.pixel(1, 0));
    EXPECT_EQ(0x112233u, palette.pixel(5, 5));

    // In 8-bit true colour the frame buffer holds 16-bit pixels. Value 63 becomes 0x7FFF, and
    // 0x80, whose set bit lies above what the colour maxima reach, becomes 0.
    Session trueColour(test::format8True(), 8, 8);
    trueColour.feed(Wire().update(1).rect(0, 0, 2, 1, rfbEncodingRaw).u8(63).u8(0x80));
    uint16_t first, second;
    std::memcpy(&first, trueColour.host.fb->buffer().data(), 2);
    std::memcpy(&second, trueColour.host.fb->buffer().data() + 2, 2);
    EXPECT_EQ(0x7FFF, first);
    EXPECT_EQ(0, second);  // an index the colour maxima cannot produce
}

// One update sits between a bell and a cut text and mixes Hextile, Raw, RRE and CopyRect. The
// single-call result is the reference for each piece size.
TEST(FrameBufferUpdater, SameResultInPiecesOfAnySizeAndAtOnce) {
    Wire w;
    w.u8(2).update(4);
    w.rect(0, 0, 40, 20, rfbEncodingHextile);
    // Each of the 6 tiles sets background, foreground, subrectangle and coloured flags, then draws
    // two subrectangles: 0x77 at 1,1 of 2 x 2 and 0x88 at 0,0 of 4 x 4.
    for (int tile = 0; tile < 6; ++tile)
        w.u8(2 | 4 | 8 | 16)
            .px(static_cast<uint32_t>(tile))
            .px(9)
            .u8(2)
            .px(0x77)
            .u8(0x11)
            .u8(0x11)
            .px(0x88)
            .u8(0x00)
            .u8(0x33);
    w.rect(0, 30, 3, 2, rfbEncodingRaw).fill(24, 0x5A);
    w.rect(10, 30, 4, 4, rfbEncodingRRE).u32(1).px(1).px(2).u16(0).u16(0).u16(1).u16(1);
    // Copies the already decoded 10 x 10 block at 0,0 to 30,30.
    w.rect(30, 30, 10, 10, rfbEncodingCopyRect).u16(0).u16(0);
    w.u8(3).u8(0).u16(0).u32(2).u8('h').u8('i');
    Session atOnce;
    atOnce.feed(w);
    EXPECT_TRUE(atOnce.host.streamErrors.empty());
    EXPECT_EQ(1, atOnce.host.updatesFinished);
    // Pieces of 5 and 13 bytes end runs of units in the middle of a unit.
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{13}}) {
        SCOPED_TRACE(piece);
        Session inPieces;
        inPieces.feedInPieces(w, piece);
        EXPECT_EQ(std::vector<std::string>{"hi"}, inPieces.host.cutTexts);
        EXPECT_EQ(atOnce.host.updatesFinished, inPieces.host.updatesFinished);
        EXPECT_EQ(atOnce.host.changed.size(), inPieces.host.changed.size());
        // Comparing whole buffers byte by byte catches any pixel decoded differently when a unit
        // straddles two calls.
        EXPECT_TRUE(std::equal(atOnce.host.fb->buffer().begin(), atOnce.host.fb->buffer().end(),
                               inPieces.host.fb->buffer().begin()));
    }
}

// A second thread repeatedly takes the pixel lock and checks that the whole buffer is one byte
// value. Meanwhile, 2000 full-frame raw updates alternate between fills of 0x11 and 0x22, so any
// mix means a rectangle was seen half written.
TEST(FrameBufferUpdater, ScreenReadingUnderThePixelLockNeverSeesHalfARectangle) {
    Session s;
    const std::size_t bytes = s.host.fb->buffer().size();
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, reads{0};
    std::thread screen([&] {
        while (!done.load()) {
            auto lock = s.host.fb->lockPixels();
            const auto px = s.host.fb->buffer();
            if (!std::all_of(px.begin(), px.end(), [&](uint8_t b) { return b == px[0]; }))
                ++mixed;
            ++reads;
        }
    });
    while (reads.load() == 0) std::this_thread::yield();
    for (int i = 0; i < 2000; ++i)
        s.feed(
            Wire().update(1).rect(0, 0, 64, 48, rfbEncodingRaw).fill(bytes, i % 2 ? 0x22 : 0x11));
    done = true;
    screen.join();
    EXPECT_EQ(2000, s.host.updatesFinished);
    EXPECT_EQ(0, mixed.load());
}

}  // namespace
}  // namespace pellam
