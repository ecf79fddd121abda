// Our reader against Xvnc (TigerVNC) on a free loopback port and display: each encoding decodes
// to what libvncclient decodes from the same stream, and VNC authentication works with a
// password file.
#include <thread>

#include <gtest/gtest.h>

#include "LibVncReference.h"
#include "ReaderRun.h"
#include "XvncPeer.h"
#include "support/TestSupport.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/TightReader.h"

namespace pellam {
namespace {

using namespace test;

TEST(XvncSession, EveryEncodingAgreesWithTheReference) {
    XvncPeer peer;
    ASSERT_TRUE(peer.start({"-SecurityTypes", "None"}));
    const struct {
        const char* name;
        int32_t encoding;
    } kEncodings[] = {{"Raw", rfbEncodingRaw},
                      {"RRE", rfbEncodingRRE},
                      {"Hextile", rfbEncodingHextile},
                      {"Tight", rfbEncodingTight}};
    const struct {
        const char* name;
        _rfbPixelFormat format;
    } kFormats[] = {
        {"32-bit", format32()}, {"16-bit", format16()}, {"8-bit true colour", format8True()}};
    for (const auto& f : kFormats) {
        for (const auto& e : kEncodings) {
            SCOPED_TRACE(std::string(f.name) + " " + e.name);
            ReaderRun run;
            ASSERT_TRUE(run.start(peer.port(), f.format, {e.encoding}));
            ASSERT_TRUE(run.waitForUpdates(1));
            EXPECT_TRUE(run.host.streamErrors.empty());
            EXPECT_TRUE(agreesWithReference(run));
            // The plaid reached us: the picture is not one colour.
            const auto px = run.host.fb->buffer();
            EXPECT_FALSE(std::all_of(px.begin(), px.end(), [&](uint8_t b) { return b == px[0]; }));
        }
    }
}

TEST(XvncSession, VncAuthenticationWithAPasswordFile) {
    XvncPeer peer;
    const std::string passwordFile = peer.dir().file("passwd");
    ASSERT_TRUE(writeVncPasswordFile(passwordFile, "Pellam-pw"));
    ASSERT_TRUE(peer.start({"-SecurityTypes", "VncAuth", "-PasswordFile", passwordFile}));
    std::string error;
    {
        RfbTestClient client;
        // Only the first eight characters count.
        EXPECT_TRUE(client.connect(peer.port(), u"Pellam-pw and more", &error)) << error;
        EXPECT_EQ(211, client.serverInit().framebufferWidth);
    }
    {
        RfbTestClient client;
        EXPECT_FALSE(client.connect(peer.port(), u"pellam-pw", &error));
        EXPECT_EQ("authentication failed", error);
    }
}

}  // namespace
}  // namespace pellam
