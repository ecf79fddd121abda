// Our reader against libvncserver running in this process: the picture decoded must be the
// server's own, and libvncclient decoding the same recorded stream must agree with us.
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include "LibVncServerPeer.h"
#include "ReaderRun.h"
#include "RfbTestClient.h"
#include "VncTestHost.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/RichCursorReader.h"
#include "vnc/TightReader.h"
#include "vnc/ZlibReader.h"

namespace pellam {
namespace {

using namespace test;

// Compares our 32-bit pixels (red at 16, green at 8, blue at 0) with the server's bytes.
::testing::AssertionResult samePicture(const FrameBuffer& fb, const LibVncServerPeer& peer) {
    for (int y = 0; y < peer.height(); ++y)
        for (int x = 0; x < peer.width(); ++x) {
            const uint8_t* theirs = peer.pixels() + (y * peer.width() + x) * 4;
            const uint8_t* ours = fb.buffer().data() + (y * fb.width() + x) * 4;
            if (ours[2] != theirs[0] || ours[1] != theirs[1] || ours[0] != theirs[2])
                return ::testing::AssertionFailure() << "first difference at " << x << "," << y;
        }
    return ::testing::AssertionSuccess();
}

struct Encoding {
    const char* name;
    int32_t encoding;
};
const Encoding kEncodings[] = {{"Raw", rfbEncodingRaw},
                               {"RRE", rfbEncodingRRE},
                               {"Hextile", rfbEncodingHextile},
                               {"Zlib", rfbEncodingZlib},
                               {"Tight", rfbEncodingTight}};

TEST(LibvncserverSession, EveryEncodingGivesTheServersPicture) {
    LibVncServerPeer peer;
    ASSERT_TRUE(peer.start(203, 117));  // not a multiple of 16: partial Hextile tiles
    for (const auto& e : kEncodings) {
        SCOPED_TRACE(e.name);
        ReaderRun run;
        ASSERT_TRUE(run.start(peer.port(), format32(), {e.encoding, rfbEncodingRichCursor}));
        ASSERT_TRUE(run.waitForUpdates(1));
        EXPECT_TRUE(run.host.streamErrors.empty());
        EXPECT_TRUE(samePicture(*run.host.fb, peer));
        EXPECT_TRUE(agreesWithReference(run));
        EXPECT_EQ(1u, run.host.cursorWillType.size());  // the server's arrow: not a text cursor
    }
}

TEST(LibvncserverSession, OtherPixelFormatsAgreeWithTheReference) {
    LibVncServerPeer peer;
    ASSERT_TRUE(peer.start(96, 80));
    const struct {
        const char* why;
        _rfbPixelFormat format;
    } kFormats[] = {
        {"16-bit 5-5-5", format16()},
        {"8-bit colour map (the server sends its palette first)", format8Palette()},
        {"8-bit true colour, two bits per component", format8True()},
    };
    for (const auto& f : kFormats) {
        for (const auto& e : kEncodings) {
            SCOPED_TRACE(std::string(f.why) + " " + e.name);
            ReaderRun run;
            ASSERT_TRUE(run.start(peer.port(), f.format, {e.encoding}));
            ASSERT_TRUE(run.waitForUpdates(1));
            EXPECT_TRUE(run.host.streamErrors.empty());
            EXPECT_TRUE(agreesWithReference(run));
        }
    }
}

TEST(LibvncserverSession, CopyRectMovesThePicture) {
    LibVncServerPeer peer;
    ASSERT_TRUE(peer.start(128, 96));
    ReaderRun run;
    ASSERT_TRUE(run.start(peer.port(), format32(),
                          {rfbEncodingCopyRect, rfbEncodingHextile, rfbEncodingRichCursor}));
    ASSERT_TRUE(run.waitForUpdates(1));
    // Scroll a block down by 7 rows: source and destination overlap.
    peer.copyArea(10, 17, 90, 77, 0, 7);
    ASSERT_TRUE(run.client.requestFullUpdate(true));
    ASSERT_TRUE(run.waitForUpdates(2));
    EXPECT_TRUE(run.host.streamErrors.empty());
    EXPECT_TRUE(samePicture(*run.host.fb, peer));
    EXPECT_TRUE(agreesWithReference(run));
}

}  // namespace
}  // namespace pellam
