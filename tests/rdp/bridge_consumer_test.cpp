// The RDP bridge over a scripted RDP server (the core tests' oracle server) with a recording
// session host: the handshake's frame-buffer format for each final colour depth, the server-key
// pinning decisions as the session sees them, what the user reads when a server demands what this
// program cannot do, and the changed rectangles it queues.
#include <gtest/gtest.h>

#include "core/bytes/FrameBuffer.h"
#include "core/session/SessionHost.h"
#include "core/store/ServerInfo.h"
#include "platform/system/RunLoop.h"
#include "rdp/RDPConsumer.h"
#include "rdpc_session_fixture.h"
#include "session_test_rig.h"

namespace pellam {
namespace {

using test::Bytes;

// The session as the bridge sees it, on the test's thread (which is therefore its connect thread).
struct RecordingHost : SessionHost {
    std::shared_ptr<ServerInfo> record = std::make_shared<ServerInfo>();
    DataConsumer* top = nullptr;
    std::vector<Bytes> sent;
    std::vector<std::string> events;  // "pin <bytes>", "ask <bytes>", "stream <text>", "first"
    std::vector<_rfbRectangle> rects;
    std::unique_ptr<FrameBuffer> frame;

    bool connected() const override { return true; }
    void setWasExpectingDisconnection(bool) override {}
    DataConsumer* consumer() override { return top; }
    void showStreamError(const std::string& text) override { events.push_back("stream " + text); }
    const ServerInfo& serverInfo() const override { return *record; }
    QThread* connectThread() const override { return platform::currentThread(); }
    void performWithConsumer(std::function<void(DataConsumer&)> fn) override { fn(*top); }
    void sendData(std::span<const uint8_t> bytes) override {
        sent.emplace_back(bytes.begin(), bytes.end());
    }
    bool completeHandshake(const std::string& name, const _rfbServerInitMsg& sim) override {
        frame = std::make_unique<FrameBuffer>(name, sim);
        return frame->isValid();
    }
    void handshakeProgressed() override {}
    void connectionErrorWithText(const std::string& text) override {
        events.push_back("error " + text);
    }
    void closeConnection() override { events.push_back("close"); }
    FrameBuffer* frameBuffer() override { return frame.get(); }
    void queueChangedRect(const _rfbRectangle& rect) override { rects.push_back(rect); }
    void finishedReceivingUpdate() override {}
    void gotFirstUpdate() override { events.push_back("first"); }
    void advanceConnectionState() override {}
    void copyText(const QString&) override {}
    void pinServerKey(const QByteArray& key) override {
        events.push_back("pin " + std::to_string(key.size()));
        record->setOldPublicKey(key);
    }
    void askAboutChangedServerKey(const QByteArray& key) override {
        events.push_back("ask " + std::to_string(key.size()));
        top->setNeedToWaitForUserInput(true);
    }
};

// A bridge on a recording host, and the scripted server it talks to.
struct Bridge {
    RecordingHost host;
    test::SessionFixture fixture;  // for its server and its PDUs
    std::unique_ptr<RDPConsumer> consumer;

    Bridge() {
        host.record->setIsRdpAudioOn(false);  // one static channel: cliprdr
        host.record->setScreenWidth(800);
        host.record->setScreenHeight(600);
    }
    void start() {
        consumer = std::make_unique<RDPConsumer>(host);
        host.top = consumer.get();
        consumer->doPostConnectInit();
    }
    void feed(const Bytes& pdu) {
        consumer->receiveBytes(pdu.data(), static_cast<int>(pdu.size()));
    }
    void connect(const Bytes& certificate) {
        feed(fixture.server.connectionConfirm());
        feed(fixture.server.connectResponse({1004}, certificate));
        feed(fixture.server.attachUserConfirm());
        feed(fixture.server.channelJoinConfirm(1007));
        feed(fixture.server.channelJoinConfirm(fixture.server.io_channel));
        feed(fixture.server.channelJoinConfirm(1004));
    }
    // After connect(): the security exchange is read, then the server activates the client.
    void activate(uint16_t bpp) {
        ASSERT_EQ(RDPC_STATE_AWAIT_DEMAND_ACTIVE, consumer->context().state);
        ASSERT_GE(host.sent.size(), 2u);
        fixture.server.acceptSecurityExchange(host.sent[host.sent.size() - 2]);
        Bytes info;
        uint16_t flags = 0;
        ASSERT_TRUE(fixture.server.openClientPdu(host.sent.back(), &info, &flags));
        feed(fixture.server.sealServerPdu(fixture.demandActive(bpp)));
        for (const Bytes& pdu : fixture.serverFinalization())
            feed(fixture.server.sealServerPdu(pdu));
    }
    QByteArray fullKey() const {
        const _rdpc& ctx = consumer->context();
        QByteArray key(reinterpret_cast<const char*>(ctx.serverRsaPublicKeyModulus), 512);
        for (int i = 0; i < 4; ++i)
            key.append(static_cast<char>(ctx.serverRsaPublicKey.pubExp >> (8 * i)));
        return key;
    }
};

TEST(BridgeHandshake, FinalDepthGivesTheFrameBufferFormat) {
    using Layout = FrameBuffer::PixelLayout;
    const struct {
        uint16_t bpp;
        int bitsPerPixel;  // 0: the consumer stops
        int trueColour;
        Layout layout;  // how the screen reads the pixels the decoders write
    } kCases[] = {{8, 32, 0, Layout::Bgrx32},
                  {15, 16, 1, Layout::Rgb555},
                  {16, 16, 1, Layout::Rgb565},
                  {24, 32, 0, Layout::Bgrx32},
                  {32, 0, 0, Layout::Bgrx32}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bpp);
        Bridge b;
        b.start();
        b.connect(b.fixture.server.proprietaryCertificate());
        b.activate(c.bpp);
        ASSERT_EQ(RDPC_STATE_ACTIVE, b.consumer->context().state);
        if (c.bitsPerPixel == 0) {
            EXPECT_EQ(DataConsumerStateStopped, b.consumer->state());
            EXPECT_EQ(std::string("stream ") + RDPConsumer::kUnsupportedDepthText,
                      b.host.events.back());
            EXPECT_EQ(nullptr, b.host.frame);
            continue;
        }
        ASSERT_NE(nullptr, b.host.frame);
        EXPECT_EQ(c.bitsPerPixel, b.host.frame->sim().format.bitsPerPixel);
        EXPECT_EQ(c.bitsPerPixel, b.host.frame->sim().format.depth);
        EXPECT_EQ(c.trueColour, b.host.frame->sim().format.trueColour);
        EXPECT_EQ(c.layout, b.host.frame->pixelLayout());
        EXPECT_EQ(800, b.host.frame->width());
        EXPECT_EQ(600, b.host.frame->height());
        EXPECT_NE(DataConsumerStateStopped, b.consumer->state());
    }
}

TEST(BridgeServerKey, PinningAsTheSessionSeesIt) {
    Bridge probe;  // learns the scripted server's key in its full pinned form
    probe.start();
    probe.connect(probe.fixture.server.proprietaryCertificate());
    ASSERT_EQ(std::vector<std::string>{"pin 516"}, probe.host.events);
    const QByteArray full = probe.fullKey();
    QByteArray other = full;
    other[5] = static_cast<char>(other[5] ^ 1);

    const struct {
        const char* why;
        QByteArray pinned;
        std::vector<std::string> events;
        bool paused;
    } kCases[] = {
        {"the same key goes straight through", full, {}, false},
        {"an older modulus-only pin is saved again in full", full.left(512), {"pin 516"}, false},
        {"another key pauses the session and asks", other, {"ask 516"}, true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Bridge b;
        // The same server key as the probe: a fresh fixture makes a new key, so reuse the probe's.
        b.host.record->setOldPublicKey(c.pinned);
        b.consumer = std::make_unique<RDPConsumer>(b.host);
        b.host.top = b.consumer.get();
        b.consumer->doPostConnectInit();
        b.feed(probe.fixture.server.connectionConfirm());
        b.feed(probe.fixture.server.connectResponse({1004},
                                                    probe.fixture.server.proprietaryCertificate()));
        b.feed(probe.fixture.server.attachUserConfirm());
        EXPECT_EQ(c.events, b.host.events);
        EXPECT_EQ(c.paused, b.consumer->needToWaitForUserInput());
        // Paused, the Attach User Confirm waits unread: no channel join goes out.
        EXPECT_EQ(
            c.paused ? RDPC_STATE_AWAIT_ATTACH_USER_CONFIRM : RDPC_STATE_AWAIT_USER_CHANNEL_JOIN,
            b.consumer->context().state);
    }
}

// A server that demands what this program cannot do ends the session with a "Connection error"
// that says what it demands; nothing more is read or answered, the connection closes and no key is
// pinned.
TEST(BridgeRefusals, EachSaysWhatTheServerDemands) {
    const auto failure = [](uint32_t code) {
        Bytes confirm = test::hexBytes("030000130ed00000123400 03 00 0800");
        test::putU32le(confirm, code);
        return confirm;
    };
    const struct {
        const char* why;
        std::function<void(Bridge&)> serve;
        std::string needle;  // what the text must say
    } kCases[] = {
        {"TLS required", [&](Bridge& b) { b.feed(failure(1)); }, "requires TLS security"},
        {"NLA required", [&](Bridge& b) { b.feed(failure(5)); },
         "requires Network Level Authentication (NLA)"},
        {"TLS with a client certificate required", [&](Bridge& b) { b.feed(failure(6)); },
         "requires TLS security with a client certificate"},
        {"TLS required, but no certificate on the server", [&](Bridge& b) { b.feed(failure(3)); },
         "has no certificate"},
        {"only standard security allowed, and yet refused", [&](Bridge& b) { b.feed(failure(2)); },
         "allows only standard RDP security"},
        {"inconsistent flags", [&](Bridge& b) { b.feed(failure(4)); }, "inconsistent"},
        {"an unknown code is shown as it is", [&](Bridge& b) { b.feed(failure(77)); }, "(code 77)"},
        {"no encryption offered",
         [](Bridge& b) {
             b.fixture.server.method = 0;
             b.fixture.server.level = 0;
             b.feed(b.fixture.server.connectionConfirm());
             b.feed(b.fixture.server.connectResponse({1004},
                                                     b.fixture.server.proprietaryCertificate()));
         },
         RDPConsumer::kNoEncryptionText},
        {"a key with exponent 1",
         [](Bridge& b) {
             Bytes certificate = b.fixture.server.proprietaryCertificate();
             certificate[32] = 1;  // pubExp, after the blob's header fields
             certificate[33] = certificate[34] = certificate[35] = 0;
             b.feed(b.fixture.server.connectionConfirm());
             b.feed(b.fixture.server.connectResponse({1004}, certificate));
         },
         RDPConsumer::kBadServerKeyText},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Bridge b;
        b.start();
        const std::size_t sentBefore = b.host.sent.size();  // the Connection Request
        c.serve(b);
        EXPECT_EQ(DataConsumerStateStopped, b.consumer->state());
        ASSERT_EQ(2u, b.host.events.size());
        EXPECT_EQ(0u, b.host.events[0].rfind("error ", 0)) << b.host.events[0];
        EXPECT_NE(std::string::npos, b.host.events[0].find(c.needle)) << b.host.events[0];
        EXPECT_EQ("close", b.host.events[1]);
        EXPECT_TRUE(b.host.record->oldPublicKey().isEmpty());
        // At most the Connect-Initial that a Connection Confirm asks for went out.
        EXPECT_LE(b.host.sent.size(), sentBefore + 1);
    }
}

TEST(BridgeUpdates, ChangedRectanglesGrowByAPixelInsideTheDesktop) {
    Bridge b;
    b.start();
    const struct {
        int x, y, w, h;
        _rfbRectangle expected;
    } kCases[] = {
        {0, 0, 64, 64, {0, 0, 66, 66}},          // at the origin only right and bottom grow
        {10, 20, 30, 40, {9, 19, 32, 42}},       // inside: one pixel on every side
        {790, 590, 10, 10, {789, 589, 11, 11}},  // at the far edges: cut at the desktop
        {799, 0, 1, 600, {798, 0, 2, 600}},
    };
    for (const auto& c : kCases) {
        b.host.rects.clear();
        b.consumer->doUpdateRect(c.x, c.y, c.w, c.h);
        ASSERT_EQ(1u, b.host.rects.size());
        const _rfbRectangle& r = b.host.rects[0];
        EXPECT_EQ(c.expected.x, r.x);
        EXPECT_EQ(c.expected.y, r.y);
        EXPECT_EQ(c.expected.w, r.w);
        EXPECT_EQ(c.expected.h, r.h);
    }
    // The first update end reports the first update, once.
    b.consumer->doUpdateEnd();
    b.consumer->doUpdateEnd();
    EXPECT_EQ(1, std::count(b.host.events.begin(), b.host.events.end(), std::string("first")));
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
