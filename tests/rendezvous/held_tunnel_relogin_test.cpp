// Signing in again while a tunnel of the previous sign-in is still held. The device's tunnel to
// its computer (the test companion) carries bytes; the device signs out and signs in again with a
// wrong password, so that the new attempt releases the previous client but no new sign-on replaces
// the previous sessions. When the user then closes the tunnel's connection, its session's end goes
// nowhere: nothing sends through the released client (the sanitizer build sees any such send).
// The tunnel ends normally, and a later sign-in tunnels again.
#include <chrono>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rendezvous/companion_peer.h"
#include "rendezvous/companion_rig.h"
#include "rendezvous/connect_xmpp_peer.h"

namespace pellam::rendezvous {
namespace {

using test::Prosody;

const char* const kAccount = "alice@xmpp.test";
const char* const kComputer = "alice@xmpp.test/srv_rdp_1";

// A connection to the tunnel's port that has carried count bytes there and back, and stays open
// until the test closes it.
class HeldConnection {
public:
    HeldConnection(int port, std::size_t count) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        std::vector<uint8_t> out(count);
        for (std::size_t i = 0; i < count; ++i) out[i] = test::patternByte(i);
        if (send(m_fd, out.data(), count, MSG_NOSIGNAL) != static_cast<ssize_t>(count))
            return;
        std::vector<uint8_t> in(count);
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (m_echoed < count && std::chrono::steady_clock::now() < guard) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const ssize_t n = recv(m_fd, in.data() + m_echoed, count - m_echoed, 0);
            if (n <= 0)
                return;
            m_echoed += static_cast<std::size_t>(n);
        }
        m_intact = m_echoed == count && in == out;
    }
    ~HeldConnection() { close(); }
    void close() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    // All bytes came back as they were sent.
    bool intact() const { return m_intact; }

private:
    int m_fd = -1;
    std::size_t m_echoed = 0;
    bool m_intact = false;
};

TEST(HeldTunnelRelogin, ATunnelHeldAcrossASignInSendsNothingThroughTheReleasedClient) {
    test::CompanionRig rig;
    ASSERT_TRUE(rig.isRunning());
    test::CompanionPeer companion(kAccount, Prosody::kPassword, "srv_rdp_1",
                                  rig.companionOptions());
    ASSERT_TRUE(companion.waitForLine("signed-on")) << companion.log();
    test::ConnectXmppPeer device(rig.deviceSettings());
    device.xmpp().SetTunnelTransport(false, {"127.0.0.1"});
    device.xmpp().XmppLogin(kAccount, "rdp_device", SecretBytes(Prosody::kPassword));
    ASSERT_EQ(device.waitFor("sign-on"), "sign-on");

    const int port =
        device.xmpp().CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr).port;
    ASSERT_NE(port, 0);
    HeldConnection held(port, 4096);
    ASSERT_TRUE(held.intact()) << companion.log();

    device.xmpp().XmppStop();
    ASSERT_EQ(device.waitFor("close"), "close 0 0");
    // The new attempt's configuration releases the previous client; its sign-in then fails.
    device.xmpp().XmppLogin(kAccount, "rdp_device", SecretBytes("not-the-password"));
    ASSERT_EQ(device.waitFor("close", 2),
              "close " + std::to_string(XmppEngine::ERROR_UNAUTHORIZED) + " 0");
    ASSERT_TRUE(device.xmpp().XmppSync(ConnectXmpp::kShutdownBound));

    held.close();
    EXPECT_EQ(device.waitFor("tunnel-ended"), "tunnel-ended alice@xmpp.test/srv_rdp_1 0");

    device.xmpp().XmppLogin(kAccount, "rdp_device", SecretBytes(Prosody::kPassword));
    ASSERT_EQ(device.waitFor("sign-on", 2), "sign-on");
    const int again =
        device.xmpp().CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr).port;
    ASSERT_NE(again, 0);
    HeldConnection next(again, 4096);
    EXPECT_TRUE(next.intact()) << companion.log();
}

}  // namespace
}  // namespace pellam::rendezvous
