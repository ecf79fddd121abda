#include <algorithm>
#include <cerrno>
#include <optional>

#include <gtest/gtest.h>

#include "rendezvous/TunnelRig.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/silent_port.h"
#include "rendezvous/tunnel/JingleMessage.h"
#include "rendezvous/tunnel/TunnelSocketClient.h"
#include "rendezvous/tunnel/TunnelSocketServer.h"
#include "support/TestSupport.h"

namespace pellam::rendezvous {
namespace {

using namespace std::chrono_literals;
using test::ContextLoop;
using test::EchoClient;
using test::EchoServer;
using test::Endpoint;
using test::TestSignalling;

const char* const kDevice = "alice@xmpp.test/rdp_device";
const char* const kCompanion = "alice@xmpp.test/srv_rdp_1";

// The device's tunnel listener and a companion that forwards its tunnels to a target port; the
// companion gathers with the device's configuration unless it is given one of its own.
struct Rig {
    explicit Rig(uint16_t targetPort, PortConfiguration config = test::loopbackPorts(),
                 std::optional<PortConfiguration> companionConfig = {})
        : allocator(std::move(config)),
          companionAllocator(companionConfig ? std::move(*companionConfig) : PortConfiguration{}),
          signalling(loop),
          device(signalling.add(kDevice, &allocator)),
          companion(signalling.add(kCompanion, companionConfig ? &companionAllocator : &allocator)),
          sockets(loop.context(), &device->tunnels),
          server(loop.context(), Jid(kCompanion).bare()) {
        server.SetServerAddress(HostAddress("127.0.0.1", targetPort));
        server.Attach(&companion->tunnels);
        sockets.SignalTunnelEnded.connect(
            this, [this](const Jid&, int error) { ended.push_back(error); });
    }

    uint16_t listenFor(const char* jid) {
        HostAddress actual;
        if (!sockets.CreateTunnelListenerToServer(Jid(jid), HostAddress("127.0.0.1", 0), &actual))
            return 0;
        return actual.port();
    }

    ContextLoop loop;
    test::FixedPortAllocator allocator;
    test::FixedPortAllocator companionAllocator;
    TestSignalling signalling;
    Endpoint* device;
    Endpoint* companion;
    TunnelSocketClient sockets;
    TunnelSocketServer server;
    std::vector<int> ended;
};

TEST(Tunnel, SixteenMebibytesEchoDirectlyAndRelayedAndTheClientsCloseEndsTheOtherSide) {
    test::Coturn coturn;
    ASSERT_TRUE(coturn.isRunning());
    for (const bool relayed : {false, true}) {
        SCOPED_TRACE(relayed ? "relay forced through coturn" : "direct");
        PortConfiguration config = test::loopbackPorts();
        if (relayed) {
            config.relays.push_back(coturn.relay());
            config.forceRelay = true;
        }
        EchoServer echo;
        Rig rig(echo.port(), std::move(config));
        const uint16_t port = rig.listenFor(kCompanion);
        ASSERT_NE(port, 0);

        constexpr std::size_t kTotal = 16u << 20;
        {
            EchoClient client(port, kTotal);
            ASSERT_TRUE(rig.loop.runUntil([&] { return client.done(); }, 120s));
            EXPECT_EQ(client.echoed(), kTotal);
            EXPECT_TRUE(client.intact());
            EXPECT_FALSE(client.sawClose());
        }
        // The client closed: the companion's connection to the target ends too.
        EXPECT_TRUE(rig.loop.runUntil([&] { return echo.sawClientClose(); }, 2s));
        EXPECT_TRUE(rig.loop.runUntil([&] { return rig.ended.size() == 1; }, 2s));
        EXPECT_EQ(rig.ended, std::vector<int>{0});
        EXPECT_EQ(rig.server.accepted(), 1);
    }
}

TEST(Tunnel, TheTargetsCloseEndsTheDevicesConnection) {
    EchoServer echo(/*closeAfter=*/1000);
    Rig rig(echo.port());
    const uint16_t port = rig.listenFor(kCompanion);
    ASSERT_NE(port, 0);
    EchoClient client(port, 1000, /*keepOpen=*/true);
    ASSERT_TRUE(rig.loop.runUntil([&] { return client.echoed() == 1000; }, 30s));
    EXPECT_TRUE(rig.loop.runUntil([&] { return client.sawClose(); }, 2s));
    EXPECT_TRUE(client.intact());
}

TEST(Tunnel, TheListenerTakesOneConnectionOnLoopbackOnly) {
    EchoServer echo;
    Rig rig(echo.port());
    HostAddress actual("untouched", 1);
    EXPECT_FALSE(rig.sockets.CreateTunnelListenerToServer(Jid(kCompanion),
                                                          HostAddress("0.0.0.0", 0), &actual));
    EXPECT_FALSE(rig.sockets.CreateTunnelListenerToServer(Jid(kCompanion),
                                                          HostAddress("localhost", 0), &actual));
    EXPECT_EQ(actual, HostAddress("untouched", 1));

    const uint16_t port = rig.listenFor(kCompanion);
    ASSERT_NE(port, 0);
    // A second request for the same address keeps the waiting listener.
    HostAddress again;
    ASSERT_TRUE(rig.sockets.CreateTunnelListenerToServer(Jid(kCompanion),
                                                         HostAddress("127.0.0.1", port), &again));
    EXPECT_EQ(again.port(), port);

    EchoClient first(port, 100);
    ASSERT_TRUE(rig.loop.runUntil([&] { return first.done(); }));
    EXPECT_EQ(first.echoed(), 100u);
    // The one connection was taken: nothing listens there any more.
    EXPECT_FALSE(rig.sockets.isListening());
    EXPECT_FALSE(test::isListening(port));
}

TEST(Tunnel, SessionsFromAnotherAccountAreRefusedAndOthersNotServedAreDeclined) {
    EchoServer echo;
    Rig rig(echo.port());
    Endpoint* mallory = rig.signalling.add("mallory@xmpp.test/srv_rdp_2", &rig.allocator);

    // Another account cannot even be asked for a tunnel from the device's side.
    EXPECT_EQ(
        rig.device->tunnels.CreateTunnel(Jid("mallory@xmpp.test/srv_rdp_2"), kTunnelDescription),
        nullptr);

    struct Case {
        const char* what;
        Endpoint* from;
        const char* to;
        std::string description;
        int closedWith;
    };
    const Case cases[] = {
        // Refused with an error before any session exists: the companion never sees the offer.
        {"another account to the companion", mallory, kCompanion, kTunnelDescription, EHOSTUNREACH},
        {"own account, another description", rig.device, kCompanion, "shell", ECONNREFUSED},
        {"the companion to the device", rig.companion, kDevice, kTunnelDescription, ECONNREFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<JingleSession> session =
            c.from->manager.CreateSession(Jid(c.to), c.description);
        int closedWith = -1;
        session->setEventHandler([&](ByteStream*, int events, int error) {
            if (events & SE_CLOSE)
                closedWith = error;
        });
        ASSERT_TRUE(rig.loop.runUntil([&] { return closedWith != -1; }, 10s));
        EXPECT_EQ(closedWith, c.closedWith);
    }
    EXPECT_EQ(rig.server.accepted(), 0);
    EXPECT_EQ(rig.server.declined(), 1);
    EXPECT_EQ(echo.connections(), 0);
}

TEST(Tunnel, ATunnelToAnAbsentCompanionFailsAndClosesTheLocalConnection) {
    EchoServer echo;
    Rig rig(echo.port());
    const uint16_t port = rig.listenFor("alice@xmpp.test/srv_rdp_9");
    ASSERT_NE(port, 0);
    EchoClient client(port, 100, /*keepOpen=*/true);
    ASSERT_TRUE(rig.loop.runUntil([&] { return client.sawClose(); }, 10s));
    EXPECT_EQ(client.echoed(), 0u);
    ASSERT_TRUE(rig.loop.runUntil([&] { return !rig.ended.empty(); }, 2s));
    EXPECT_EQ(rig.ended.front(), EHOSTUNREACH);
}

// Candidates trickle: with a STUN server that never answers, gathering cannot end before its
// time-out, yet the offer and the answer go out at once with the host candidates and the tunnel
// carries its bytes; each side's end-of-candidates follows in a transport-info of its own.
TEST(Tunnel, OfferAndAnswerGoOutWithTheFirstCandidatesAndTheEndFollows) {
    test::SilentPort stun;
    ASSERT_NE(0, stun.port());
    PortConfiguration config = test::loopbackPorts();
    config.stunIp = "127.0.0.1";
    config.stunPort = stun.port();
    EchoServer echo;
    Rig rig(echo.port(), std::move(config));
    std::vector<std::string> jingle;  // "FROM ACTION [end]"
    rig.signalling.observe = [&](const XmlElement& stanza) {
        JingleMessage message;
        if (ParseJingleIq(stanza, &message))
            jingle.push_back(Jid(stanza.attr("from")).resource() + " " + message.action +
                             (message.endOfCandidates ? " end" : ""));
    };
    const uint16_t port = rig.listenFor(kCompanion);
    ASSERT_NE(port, 0);
    // A connection held open until the end: a tunnel that ends sends nothing more.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(4, send(fd, "ping", 4, MSG_NOSIGNAL));
    std::string echoed;
    EXPECT_TRUE(rig.loop.runUntil(
        [&] {
            char buffer[4];
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0)
                echoed.append(buffer, static_cast<std::size_t>(n));
            return echoed.size() >= 4;
        },
        30s));
    EXPECT_EQ(echoed, "ping");
    ASSERT_GE(jingle.size(), 2u);
    EXPECT_EQ(jingle[0], "rdp_device session-initiate");
    EXPECT_EQ(jingle[1], "srv_rdp_1 session-accept");
    const auto ended = [&](const std::string& who) {
        return std::count(jingle.begin(), jingle.end(), who + " transport-info end") == 1;
    };
    EXPECT_TRUE(rig.loop.runUntil([&] { return ended("rdp_device") && ended("srv_rdp_1"); }, 30s));
    ::close(fd);
}

// Candidates come only from the session's peer: a transport-info from another resource, or for a
// session the device does not know, is refused with an error, and the tunnel opens all the same.
TEST(Tunnel, TransportInfoIsTakenOnlyFromTheSessionsPeerForAKnownSession) {
    EchoServer echo;
    Rig rig(echo.port());
    const char* const kOther = "alice@xmpp.test/srv_rdp_2";
    Endpoint* other = rig.signalling.add(kOther, &rig.allocator);
    std::vector<std::string> refusals;  // the device's answers to the other resource
    rig.signalling.observe = [&](const XmlElement& stanza) {
        if (stanza.attr("from") == kDevice && stanza.attr("to") == kOther &&
            stanza.attr("type") == "error")
            refusals.push_back(stanza.firstChild()->children().back()->name().local);
    };
    std::unique_ptr<JingleSession> session =
        rig.device->manager.CreateSession(Jid(kCompanion), kTunnelDescription);
    bool opened = false;
    session->setEventHandler(
        [&](ByteStream*, int events, int) { opened |= (events & SE_OPEN) != 0; });

    JingleMessage forged;
    forged.action = "transport-info";
    forged.sid = session->id();
    forged.hasTransport = true;
    forged.transport.ufrag = "otherufrag";
    forged.transport.pwd = "other-password-of-ice-01";
    IceCandidate decoy;
    decoy.foundation = "9";
    decoy.ip = "127.0.0.1";
    decoy.port = 9;
    decoy.priority = 2130706431;
    decoy.type = "host";
    forged.transport.candidates = {decoy};
    other->manager.Send(Jid(kDevice), forged, forged.sid);
    forged.sid = "no-such-session";
    other->manager.Send(Jid(kDevice), forged, forged.sid);

    ASSERT_TRUE(rig.loop.runUntil([&] { return opened && refusals.size() == 2; }, 30s));
    EXPECT_EQ(refusals, (std::vector<std::string>{"unknown-session", "unknown-session"}));
}

// A computer that gathers on every interface answers an offer that holds only loopback (the
// device limited to 127.0.0.1 on the same machine) on loopback too, so the two find a path.
TEST(Tunnel, AnOfferOnLoopbackOnlyIsAnsweredOnLoopbackToo) {
    EchoServer echo;
    Rig rig(echo.port(), test::loopbackPorts(), PortConfiguration{});
    const uint16_t port = rig.listenFor(kCompanion);
    ASSERT_NE(port, 0);
    EchoClient client(port, 1000);
    ASSERT_TRUE(rig.loop.runUntil([&] { return client.done(); }, 30s));
    EXPECT_EQ(client.echoed(), 1000u);
    EXPECT_EQ(rig.server.accepted(), 1);
}

}  // namespace
}  // namespace pellam::rendezvous
