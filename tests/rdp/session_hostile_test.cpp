// Whole sessions against a scripted RDP server that misbehaves on purpose: a handshake that stalls
// ends with the time-out alert while an established session never times out, a server that ends
// the session itself is a normal end, a flow-control PDU is skipped, a reactivation with another
// depth or desktop size brings a new frame buffer, and a redirection gets an error of its own.
// In every case the program stays up and the connect thread ends.
#include <chrono>
#include <iostream>

#include "core/net/TCPConnection.h"
#include "platform/system/DeviceActivity.h"
#include "rdp_scripted_peer.h"
#include "session_test_rig.h"

namespace pellam {
namespace {

using test::Bytes;
using test::operator+;
using test::runUntil;
using test::ScriptedRdpPeer;
using test::SessionRig;

const std::string kClosedAlert = "Connection Closed|The server closed the connection.";

// The first pixel of the frame buffer at (x, y), as its little-endian word.
uint32_t pixelAt(const FrameBuffer& fb, int x, int y) {
    auto lock = fb.lockPixels();
    const uint8_t* p = fb.buffer().data() + static_cast<std::size_t>(y) * fb.bytesPerRow() +
                       static_cast<std::size_t>(x) * fb.clientBytesPerPixel();
    uint32_t v = 0;
    for (int i = 0; i < fb.clientBytesPerPixel(); ++i) v |= uint32_t{p[i]} << (8 * i);
    return v;
}

// Handshake, activation at 16 bits and a first update: the screen is revealed.
bool establish(ScriptedRdpPeer& peer) {
    return peer.handshake() && peer.activate(16) && peer.bitmap(0, 0, 8, 8, 16, 0x07E0);
}

// A session established, then a server that says nothing more.
void establishThenIdle(ScriptedRdpPeer& peer) {
    if (establish(peer))
        peer.idle();
}

// An MCS Disconnect Provider Ultimatum with the reason (3 bits, split over two bytes).
Bytes ultimatum(int reason) {
    Bytes pdu = test::hexBytes("0300 0009 02f080");
    pdu.push_back(static_cast<uint8_t>(0x20 | (reason >> 1)));
    pdu.push_back(static_cast<uint8_t>((reason & 1) << 7));
    return pdu;
}

// The alerts of one session against the script, once the session has ended (the stream closed).
struct Outcome {
    std::vector<std::string> alerts;
    bool revealed = false;
    std::chrono::milliseconds tookToEnd{0};  // from the connect to the alert and the closed stream
};

Outcome runSession(SessionRig& rig, ScriptedRdpPeer& peer) {
    const auto start = std::chrono::steady_clock::now();
    rig.controller->connectToServer(SessionRig::record(peer.port()));
    EXPECT_TRUE(runUntil([&] {
        return !rig.screens.alerts().empty() && !rig.controller->connected();
    })) << rig.screens.joined();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    runUntil([] { return false; }, std::chrono::milliseconds(200));  // no second alert comes
    Outcome out{rig.screens.alerts(), rig.screens.has("reveal"), took};
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    return out;
}

// The stall bound of these tests; the program's is ConnectionController::kHandshakeStallTimeout.
constexpr std::chrono::milliseconds kStall{400};

TEST(SessionHandshake, AStallWithoutProgressEndsWithTheTimeOutAlert) {
    const Bytes header = {0x03, 0x00, 0xFF, 0xFF};  // a TPKT packet of 65,535 bytes
    const struct {
        const char* why;
        ScriptedRdpPeer::Script script;
    } kCases[] = {
        {"the server accepts and says nothing",
         [](ScriptedRdpPeer& p) {
             if (p.accept())
                 p.idle();
         }},
        {"a header announcing 65,535 bytes, then 3 of them",
         [&](ScriptedRdpPeer& p) {
             if (p.accept() && p.readPacket() && p.write(header + Bytes{1, 2, 3}))
                 p.idle();
         }},
        {"bytes trickling in, eight per stall bound, never a whole packet",
         [&](ScriptedRdpPeer& p) {
             if (!p.accept() || !p.readPacket() || !p.write(header))
                 return;
             while (p.write({0}) && p.pause(kStall / 8)) {
             }
         }},
        {"the server stops after the Client Info",
         [](ScriptedRdpPeer& p) {
             if (p.handshake())
                 p.idle();
         }},
        {"the server activates the client and never sends an update",
         [](ScriptedRdpPeer& p) {
             if (p.handshake() && p.activate(16))
                 p.idle();
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ScriptedRdpPeer peer(c.script);
        SessionRig rig;
        rig.controller->setHandshakeTimeout(kStall);
        const Outcome out = runSession(rig, peer);
        EXPECT_EQ(std::vector<std::string>{std::string("Connection error|") +
                                           TCPConnection::kTimedOutText},
                  out.alerts);
        std::cout << "[ handshake stall ] " << c.why << ": the session gave up "
                  << out.tookToEnd.count() << " ms after the connect (stall bound "
                  << kStall.count() << " ms here, "
                  << ConnectionController::kHandshakeStallTimeout.count()
                  << " ms in the program)\n";
    }
}

TEST(SessionHandshake, AnEstablishedSessionHasNoIdleTimeOut) {
    ScriptedRdpPeer peer(establishThenIdle);
    SessionRig rig;
    rig.controller->setHandshakeTimeout(kStall);
    rig.controller->connectToServer(SessionRig::record(peer.port()));
    ASSERT_TRUE(runUntil([&] { return rig.screens.has("reveal"); })) << rig.screens.joined();
    runUntil([] { return false; }, 4 * kStall);  // the server says nothing more
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    EXPECT_TRUE(rig.controller->connected());
}

TEST(SessionHandshake, TheChangedKeyQuestionHoldsTheTimeOut) {
    ScriptedRdpPeer peer(establishThenIdle);
    SessionRig rig;
    rig.controller->setHandshakeTimeout(kStall);
    auto record = SessionRig::record(peer.port());
    record->setOldPublicKey(QByteArray(516, 0x11));  // another server's key was pinned
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return rig.screens.has("keyChanged"); })) << rig.screens.joined();
    runUntil([] { return false; }, 4 * kStall);  // the user takes a while to decide
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    rig.controller->acceptChangedCertificate();
    EXPECT_TRUE(runUntil([&] { return rig.screens.has("reveal"); })) << rig.screens.joined();
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
}

// The device's side of a session: the activity indicator while connecting, the idle timer held off
// from the stream's opening to its end. Only changes are recorded.
class RecordingActivity : public platform::DeviceActivity {
public:
    std::vector<std::string> changes;
    void setNetworkActivityIndicatorVisible(bool visible) override {
        if (std::exchange(m_busy, visible) != visible)
            changes.push_back(visible ? "busy" : "idle");
    }
    void setIdleTimerDisabled(bool disabled) override {
        if (std::exchange(m_awake, disabled) != disabled)
            changes.push_back(disabled ? "kept awake" : "may sleep");
    }

private:
    bool m_busy = false;
    bool m_awake = false;
};

TEST(SessionDevice, ActivityWhileConnectingAndNoSleepWhileTheSessionIsOpen) {
    for (const bool serverCloses : {true, false}) {
        SCOPED_TRACE(serverCloses ? "the server closes the stream" : "the user closes the session");
        ScriptedRdpPeer peer([&](ScriptedRdpPeer& p) {
            if (!establish(p))
                return;
            if (serverCloses)
                p.close();
            else
                p.idle();
        });
        SessionRig rig;
        RecordingActivity activity;
        rig.controller->setDeviceActivity(&activity);
        rig.controller->connectToServer(SessionRig::record(peer.port()));
        ASSERT_TRUE(runUntil([&] { return rig.screens.has("reveal"); })) << rig.screens.joined();
        // The indicator went off with the first update, before the screen was revealed.
        ASSERT_GE(activity.changes.size(), 3u);
        EXPECT_EQ((std::vector<std::string>{"busy", "kept awake", "idle"}),
                  std::vector<std::string>(activity.changes.begin(), activity.changes.begin() + 3));
        if (serverCloses)
            ASSERT_TRUE(runUntil([&] { return !rig.controller->connected(); }));
        else
            rig.controller->hideScreenView();
        EXPECT_TRUE(runUntil([&] { return activity.changes.size() == 4; }));
        EXPECT_EQ((std::vector<std::string>{"busy", "kept awake", "idle", "may sleep"}),
                  activity.changes);
        rig.controller->hideScreenView();
        rig.controller->setDeviceActivity(nullptr);
    }
}

TEST(SessionServerEnds, EndingOnPurposeIsANormalEnd) {
    const struct {
        const char* why;
        std::function<bool(ScriptedRdpPeer&)> end;
    } kCases[] = {
        {"an ultimatum with the reason provider-initiated (1)",
         [](ScriptedRdpPeer& p) { return p.write(ultimatum(1)); }},
        {"an ultimatum with the reason domain-disconnected (0), the connection left open",
         [](ScriptedRdpPeer& p) { return p.write(ultimatum(0)); }},
        {"an ultimatum with the reason channel-purged (4)",
         [](ScriptedRdpPeer& p) { return p.write(ultimatum(4)); }},
        {"Shutdown Denied",
         [](ScriptedRdpPeer& p) {
             return p.sendAll({test::ScriptedServer::dataPdu(ScriptedRdpPeer::kShareId, 0x25, {})});
         }},
        {"Set Error Info (idle time-out), then the close",
         [](ScriptedRdpPeer& p) {
             const bool sent = p.sendAll(
                 {test::ScriptedServer::dataPdu(ScriptedRdpPeer::kShareId, 0x2F, test::le32(1))});
             p.close();
             return sent;
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ScriptedRdpPeer peer([&](ScriptedRdpPeer& p) {
            if (establish(p) && p.pause(std::chrono::milliseconds(50)) && c.end(p))
                p.idle();
        });
        SessionRig rig;
        const Outcome out = runSession(rig, peer);
        EXPECT_TRUE(out.revealed);
        EXPECT_EQ(std::vector<std::string>{kClosedAlert}, out.alerts);
    }
}

TEST(SessionServerEnds, AnUltimatumDuringTheHandshakeEndsItToo) {
    ScriptedRdpPeer peer([](ScriptedRdpPeer& p) {
        if (p.handshake() && p.write(ultimatum(3)))
            p.idle();
    });
    SessionRig rig;
    EXPECT_EQ(std::vector<std::string>{kClosedAlert}, runSession(rig, peer).alerts);
}

TEST(SessionServerEnds, ARedirectionGetsItsOwnError) {
    // RDP_SERVER_REDIRECTION_PACKET: flags, length, session id, no redirection fields.
    const Bytes redirection = test::hexBytes("0004 0c00 01000000 00000000");
    const struct {
        const char* why;
        std::function<bool(ScriptedRdpPeer&)> send;
    } kCases[] = {
        {"in a packet with the redirection security flag",
         [&](ScriptedRdpPeer& p) {
             return p.write(p.server.sealServerPdu(redirection, 0x0400 | 0x0008));
         }},
        {"as a share PDU of the redirection type",
         [&](ScriptedRdpPeer& p) {
             Bytes pdu;
             test::putU16le(pdu, static_cast<uint16_t>(8 + redirection.size()));
             test::putU16le(pdu, 0x001A);
             test::putU16le(pdu, 1002);
             test::putU16le(pdu, 0);  // pad
             test::append(pdu, redirection);
             return p.sendAll({pdu});
         }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ScriptedRdpPeer peer([&](ScriptedRdpPeer& p) {
            if (p.handshake() && c.send(p))
                p.idle();
        });
        SessionRig rig;
        EXPECT_EQ(std::vector<std::string>{std::string("Connection error|") +
                                           RDPConsumer::kRedirectedText},
                  runSession(rig, peer).alerts);
    }
}

TEST(SessionShare, AFlowControlPduIsSkipped) {
    // TS_FLOW_PDU: the marker 0x8000 where a length would be, a flow test PDU (0x41), flow id 1,
    // number 2, the source; then an update in the same packet is still drawn.
    const Bytes flow = test::hexBytes("0080 4100 01 02 ea03");
    ScriptedRdpPeer peer([&](ScriptedRdpPeer& p) {
        if (p.handshake() && p.activate(16) &&
            p.sendAll({flow + ScriptedRdpPeer::bitmapUpdate(0, 0, 8, 8, 16, 0x1234)}))
            p.idle();
    });
    SessionRig rig;
    rig.controller->connectToServer(SessionRig::record(peer.port()));
    ASSERT_TRUE(runUntil([&] {
        return rig.screens.has("reveal") || !rig.screens.alerts().empty();
    })) << rig.screens.joined();
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    ASSERT_NE(nullptr, rig.screens.frameBuffer());
    EXPECT_EQ(0x1234u, pixelAt(*rig.screens.frameBuffer(), 3, 3));
}

TEST(SessionReactivation, TheFrameBufferFollowsANewDepthAndSize) {
    const struct {
        const char* why;
        uint16_t bpp;
        uint16_t width, height;
        uint32_t pixel;     // the server's pixel
        uint32_t drawn;     // the frame buffer's word for it
        int bytesPerPixel;  // of the new frame buffer
    } kCases[] = {
        {"8 bits to 16 bits, same size", 16, 800, 600, 0xF800, 0xF800, 2},
        {"a larger desktop, same depth", 8, 1024, 768, 0x00, 0x000000, 4},
        {"16 bits at a smaller size", 16, 640, 480, 0x001F, 0x001F, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ScriptedRdpPeer peer([&](ScriptedRdpPeer& p) {
            if (!p.handshake() || !p.activate(8, 800, 600) || !p.bitmap(0, 0, 8, 8, 8, 0))
                return;
            if (p.sendAll({ScriptedRdpPeer::deactivateAll()}) &&
                p.activate(c.bpp, c.width, c.height) &&
                p.bitmap(c.width - 8, c.height - 8, 8, 8, c.bpp, c.pixel))
                p.idle();
        });
        SessionRig rig;
        rig.controller->connectToServer(SessionRig::record(peer.port(), 0));
        ASSERT_TRUE(runUntil([&] {
            const FrameBuffer* fb = rig.screens.frameBuffer();
            return !rig.screens.alerts().empty() ||
                   (fb && fb->width() == c.width && fb->height() == c.height &&
                    fb->clientBytesPerPixel() == c.bytesPerPixel &&
                    pixelAt(*fb, c.width - 1, c.height - 1) == c.drawn);
        })) << rig.screens.joined();
        EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
        EXPECT_TRUE(rig.controller->connected());
    }
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
