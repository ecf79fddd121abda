// The zlib-based encodings and Tight against real servers: libvncserver in this process and Xvnc
// (TigerVNC). The oracle is the same server's picture read as Raw, which the Raw tests check
// against the server itself; libvncclient cannot serve here, as it keeps garbage in the unused byte
// of 3-byte ZRLE pixels and misreads 16-bit ZRLE. Each picture is read through several full updates
// in one connection, so the zlib streams run on across updates as servers expect.
#include <vector>

#include <gtest/gtest.h>

#include "LibVncServerPeer.h"
#include "ReaderRun.h"
#include "XvncPeer.h"
#include "support/TestSupport.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/RichCursorReader.h"
#include "vnc/TightReader.h"
#include "vnc/ZlibReader.h"
#include "vnc/ZrleReader.h"

namespace pellam {
namespace {

using namespace test;

constexpr int kUpdates = 3;

struct Format {
    const char* name;
    _rfbPixelFormat format;
};
struct Encoding {
    const char* name;
    int32_t encoding;
};

// The frame buffer after `updates` full updates in one connection; empty on any failure.
std::vector<uint8_t> pictureAfterUpdates(int port, const _rfbPixelFormat& format, int32_t encoding,
                                         int updates) {
    ReaderRun run;
    if (!run.start(port, format, {encoding}) || !run.waitForUpdates(1))
        return {};
    for (int i = 2; i <= updates; ++i)
        if (!run.client.requestFullUpdate(false) || !run.waitForUpdates(i))
            return {};
    EXPECT_TRUE(run.host.streamErrors.empty());
    const auto px = run.host.fb->buffer();
    return {px.begin(), px.end()};
}

void expectSameAsRaw(int port, const std::vector<Format>& formats,
                     const std::vector<Encoding>& encodings) {
    for (const auto& f : formats) {
        const auto raw = pictureAfterUpdates(port, f.format, rfbEncodingRaw, 1);
        ASSERT_FALSE(raw.empty()) << f.name;
        for (const auto& e : encodings) {
            SCOPED_TRACE(std::string(f.name) + " " + e.name);
            EXPECT_TRUE(pictureAfterUpdates(port, f.format, e.encoding, kUpdates) == raw);
        }
    }
}

TEST(ZlibSessions, LibvncserverPicturesEqualTheRawPicture) {
    LibVncServerPeer peer;
    ASSERT_TRUE(peer.start(203, 117));  // partial tiles at the right and bottom edges
    expectSameAsRaw(
        peer.port(),
        {{"32-bit", format32()},
         {"16-bit", format16()},
         {"8-bit colour map", format8Palette()},
         {"8-bit true colour", format8True()}},
        {{"Zlib", rfbEncodingZlib}, {"ZRLE", rfbEncodingZRLE}, {"Tight", rfbEncodingTight}});
}

TEST(ZlibSessions, CopiedAreasAfterCompressedUpdates) {
    LibVncServerPeer peer;
    ASSERT_TRUE(peer.start(128, 96));
    for (int32_t encoding : {rfbEncodingZRLE, rfbEncodingTight}) {
        SCOPED_TRACE(encoding);
        ReaderRun run;
        ASSERT_TRUE(run.start(peer.port(), format32(),
                              {rfbEncodingCopyRect, encoding, rfbEncodingRichCursor}));
        ASSERT_TRUE(run.waitForUpdates(1));
        // Scroll a block by (3, 7): source and destination overlap.
        peer.copyArea(10, 17, 90, 77, 3, 7);
        ASSERT_TRUE(run.client.requestFullUpdate(true));
        ASSERT_TRUE(run.waitForUpdates(2));
        EXPECT_TRUE(run.host.streamErrors.empty());
        // Our 32-bit pixels hold blue, green, red; the server's red, green, blue.
        for (int i = 0; i < peer.width() * peer.height(); ++i) {
            const uint8_t* ours = run.host.fb->buffer().data() + i * 4;
            const uint8_t* theirs = peer.pixels() + i * 4;
            ASSERT_TRUE(ours[0] == theirs[2] && ours[1] == theirs[1] && ours[2] == theirs[0])
                << "pixel " << i;
        }
    }
}

TEST(ZlibSessions, XvncPicturesEqualTheRawPicture) {
    XvncPeer peer;
    ASSERT_TRUE(peer.start({"-SecurityTypes", "None"}));
    expectSameAsRaw(
        peer.port(),
        {{"32-bit", format32()}, {"16-bit", format16()}, {"8-bit true colour", format8True()}},
        {{"ZRLE", rfbEncodingZRLE}, {"Tight", rfbEncodingTight}});
}

}  // namespace
}  // namespace pellam
