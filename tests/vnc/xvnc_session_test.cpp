// Our reader against Xvnc (TigerVNC) on a free loopback port and display: each encoding decodes
// to what libvncclient decodes from the same stream, and VNC authentication works with a
// password file.
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
#include <unistd.h>

#include "LibVncReference.h"
#include "ReaderRun.h"
#include "support/TestSupport.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/TightReader.h"

namespace pellam {
namespace {

using namespace test;

int freeDisplay() {
    for (int d = 40 + getpid() % 40; d < 200; ++d) {
        const std::string n = std::to_string(d);
        if (!std::filesystem::exists("/tmp/.X11-unix/X" + n) &&
            !std::filesystem::exists("/tmp/.X" + n + "-lock") && !isListening(5900 + d) &&
            !isListening(6000 + d))
            return d;
    }
    return -1;
}

class XvncPeer {
public:
    // Starts Xvnc with the given security arguments and paints a fixed picture on its root window.
    bool start(const std::vector<std::string>& security) {
        m_display = freeDisplay();
        m_port = freeLoopbackPort();
        if (m_display < 0)
            return false;
        std::vector<std::string> argv = {"Xvnc",
                                         ":" + std::to_string(m_display),
                                         "-rfbport",
                                         std::to_string(m_port),
                                         "-localhost",
                                         "-UseIPv6=0",
                                         "-nolisten",
                                         "tcp",
                                         "-geometry",
                                         "211x133",
                                         "-depth",
                                         "24",
                                         "-AlwaysShared",
                                         "-SendCutText=0",
                                         "-AcceptCutText=0"};
        argv.insert(argv.end(), security.begin(), security.end());
        if (!m_server.start(argv, m_dir.file("xvnc.log")) ||
            !waitForListening(m_port, std::chrono::seconds(10)))
            return false;
        const std::string display = "DISPLAY=:" + std::to_string(m_display);
        // A plaid of thin lines over a solid background: solid areas and many small details.
        return runCommand({"env", display, "xsetroot", "-mod", "7", "5", "-fg", "#e0c020", "-bg",
                           "#203060"}) == 0;
    }
    int port() const { return m_port; }
    const TempDir& dir() const { return m_dir; }

private:
    TempDir m_dir;
    ChildProcess m_server;
    int m_display = -1;
    int m_port = 0;
};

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
