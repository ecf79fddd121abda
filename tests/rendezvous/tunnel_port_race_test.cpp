// The device's tunnel listener against another program on this machine, with prosody, coturn (for
// STUN) and the test companion (forwarding its tunnels to an echo) as the computer: a process that connects to the
// tunnel's port in a loop from before the request gets no byte of the tunnel, while this program's
// own connection opens and carries 1 MiB exactly; a listener whose requester let go of it refuses
// connections at once, and letting go of a request that a later one took over changes nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "rendezvous/TunnelRig.h"
#include "rendezvous/companion_peer.h"
#include "rendezvous/connect_xmpp_peer.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/prosody_test_peer.h"

namespace pellam::rendezvous {
namespace {

using test::Prosody;

const char* const kAccount = "alice@xmpp.test";
const char* const kComputer = "alice@xmpp.test/srv_rdp_1";

// Another program: connects to 127.0.0.1:PORT over and over (refused while nothing listens),
// sends what an RDP client sends first, and prints how many bytes came back before its
// connection closed; stops once the file STOP exists.
constexpr const char* kIntruder =
    "import os, socket, sys, time\n"
    "port, stop = int(sys.argv[1]), sys.argv[2]\n"
    "while not os.path.exists(stop):\n"
    "    s = socket.socket()\n"
    "    try:\n"
    "        s.connect(('127.0.0.1', port))\n"
    "    except OSError:\n"
    "        s.close()\n"
    "        time.sleep(0.001)\n"
    "        continue\n"
    "    got = 0\n"
    "    try:\n"
    "        s.settimeout(10)\n"
    "        s.sendall(bytes.fromhex('0300001302e00000000000010008000b000000'))\n"
    "        while True:\n"
    "            data = s.recv(65536)\n"
    "            if not data:\n"
    "                break\n"
    "            got += len(data)\n"
    "    except OSError:\n"
    "        pass\n"
    "    s.close()\n"
    "    print('closed', got, flush=True)\n";

// Waits, bounded, until done() holds.
bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30))
{
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::size_t count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Whether something listens on 127.0.0.1:port, asked without connecting (a connection from this
// process would be the one a tunnel listener takes).
bool listens(int port)
{
    std::string out;
    test::runCommand({"ss", "-ltnH", "sport = :" + std::to_string(port)}, &out);
    return out.find("127.0.0.1:" + std::to_string(port)) != std::string::npos;
}

bool connectionRefused(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused =
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

class TunnelPortRace : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_coturn.isRunning());
        ASSERT_TRUE(m_prosody.isRunning());
        const std::string servers = "xmpp=127.0.0.1:" + std::to_string(m_prosody.port()) +
                                    "\nstun=127.0.0.1:" + std::to_string(m_coturn.port()) + "\n";
        m_config = std::make_unique<test::HttpsConfigPeer>(m_run, "serve", servers);
        ASSERT_TRUE(m_config->isRunning());
        std::ofstream(m_run.file("trust.pem"))
            << test::readTextFile(m_prosody.caFile()) << test::readTextFile(m_config->caFile());
        m_companion = std::make_unique<test::CompanionPeer>(
            kAccount, Prosody::kPassword, "srv_rdp_1",
            std::vector<std::string>{"--config-host", m_config->host(), "--ca-file", m_run.file("trust.pem"),
                                     "--tunnel-target", "127.0.0.1:" + std::to_string(m_echo.port()),
                                     "--tunnel-local-address", "127.0.0.1"});
        ASSERT_TRUE(m_companion->waitForLine("signed-on")) << m_companion->log();
        RendezvousSettings settings;
        settings.configHost = m_config->host();
        settings.caFile = m_run.file("trust.pem");
        m_device = std::make_unique<test::ConnectXmppPeer>(settings);
        m_device->xmpp().SetTunnelTransport(false, {"127.0.0.1"});
        m_device->xmpp().XmppLogin(kAccount, "rdp_device", SecretBytes(Prosody::kPassword));
        ASSERT_FALSE(m_device->waitFor("sign-on").empty());
    }

    ConnectXmpp& device() { return m_device->xmpp(); }

    test::Coturn m_coturn;
    Prosody m_prosody;
    test::TempDir m_run;
    test::EchoServer m_echo;
    std::unique_ptr<test::HttpsConfigPeer> m_config;
    std::unique_ptr<test::CompanionPeer> m_companion;
    std::unique_ptr<test::ConnectXmppPeer> m_device;
};

TEST_F(TunnelPortRace, AnotherProgramGetsNothingAndTheOwnConnectionCarriesItsBytes)
{
    const int port = test::freeLoopbackPort();
    test::ChildProcess intruder;
    ASSERT_TRUE(intruder.start({"/usr/bin/python3", "-c", kIntruder, std::to_string(port), m_run.file("stop")},
                               m_run.file("intruder.log")));
    const auto intruderLog = [&] { return test::readTextFile(m_run.file("intruder.log")); };

    const ConnectXmpp::TunnelListener listener =
        device().CreateTunnelClient(HostAddress("127.0.0.1", static_cast<uint16_t>(port)), Jid(kComputer), nullptr);
    ASSERT_EQ(port, listener.port);
    // The other program was turned away several times while the listener waited, and it goes on
    // trying while the own connection comes.
    ASSERT_TRUE(waitUntil([&] { return count(intruderLog(), "closed") >= 3; })) << intruderLog();

    constexpr std::size_t kTotal = 1u << 20;
    test::EchoClient own(static_cast<uint16_t>(port), kTotal);
    own.wait();
    EXPECT_EQ(kTotal, own.echoed());
    EXPECT_TRUE(own.intact());

    std::ofstream(m_run.file("stop")) << "\n";
    EXPECT_NE(-1, intruder.waitForExit(std::chrono::seconds(30)));
    const std::string log = intruderLog();
    EXPECT_GE(count(log, "closed"), 3u);
    EXPECT_EQ(count(log, "closed"), count(log, "closed 0\n")) << "a byte reached the other program:\n" << log;
    EXPECT_EQ(1, m_echo.connections()) << "only the own connection was tunnelled";
}

TEST_F(TunnelPortRace, AListenerLetGoOfRefusesConnectionsAtOnce)
{
    const ConnectXmpp::TunnelListener first =
        device().CreateTunnelClient(HostAddress("127.0.0.1", 0), Jid(kComputer), nullptr);
    ASSERT_NE(0, first.port);
    // A second request for the same address takes the waiting listener over: letting go of the
    // first changes nothing.
    const ConnectXmpp::TunnelListener second = device().CreateTunnelClient(
        HostAddress("127.0.0.1", static_cast<uint16_t>(first.port)), Jid(kComputer), nullptr);
    ASSERT_EQ(first.port, second.port);
    device().ReleaseTunnelListener(first.request);
    EXPECT_TRUE(listens(first.port));

    device().ReleaseTunnelListener(second.request);
    EXPECT_FALSE(listens(first.port));
    EXPECT_TRUE(connectionRefused(first.port));
    EXPECT_EQ(0, m_echo.connections());
}

}  // namespace
}  // namespace pellam::rendezvous
