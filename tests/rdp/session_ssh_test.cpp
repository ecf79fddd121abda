// A whole session through the session controller, the SSH tunnel and the RDP bridge: OpenSSH's
// sshd (tests/peers/sshd.sh) forwarding to a real xrdp (tests/peers/xrdp.sh), both on 127.0.0.1.
// The tunnel listens on the fixed loopback port 5894, so these tests run one at a time.

#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/ssh/SSHManager.h"
#include "core/ssh_test_peer.h"
#include "core/store/PortKeyLookup.h"
#include "rendezvous/https_config_peer.h"
#include "session_test_rig.h"
#include "support/XrdpPeer.h"
#include "xrdp_login_screen.h"

namespace pellam {
namespace {

using test::runUntil;
using test::SessionRig;
using test::Sshd;
using test::XrdpPeer;

std::shared_ptr<ServerInfo> tunnelledRecord(int desktopPort, int sshPort, const char* password) {
    auto record = SessionRig::record(desktopPort);
    record->setSshEnabled(true);
    record->setSshHost(QStringLiteral("127.0.0.1:%1").arg(sshPort));
    record->setSshUsername(QString::fromLatin1(Sshd::kUser));
    record->setSshPassword(platform::Secret(password));
    return record;
}

// A listener on 127.0.0.1 at a port of the test's choice that joins each connection it takes to
// 127.0.0.1:target, one connection at a time.
class PortRelay {
public:
    PortRelay(int port, int target) : m_target(target) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(port));
        if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 4) != 0) {
            ::close(m_listener);
            m_listener = -1;
            return;
        }
        m_thread = std::thread([this] { serve(); });
    }
    ~PortRelay() {
        if (m_listener < 0)
            return;
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    bool isListening() const { return m_listener >= 0; }
    int accepted() const { return m_accepted.load(); }

private:
    void serve() {
        for (;;) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            ++m_accepted;
            const int upstream = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(static_cast<uint16_t>(m_target));
            if (::connect(upstream, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                pump(client, upstream);
            ::close(upstream);
            ::close(client);
        }
    }
    // Both ways until either side closes; polls in slices so that the destructor is heard.
    void pump(int a, int b) {
        char buffer[65536];
        while (!m_stopping) {
            pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
            if (::poll(fds, 2, 100) < 0)
                return;
            for (int i = 0; i < 2; ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
                if (n <= 0 ||
                    ::send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n)
                    return;
            }
        }
    }

    int m_target;
    int m_listener = -1;
    std::atomic<int> m_accepted{0};
    std::atomic<bool> m_stopping{false};
    std::thread m_thread;
};

// A desktop that takes one connection after another and keeps every byte it is sent; it never
// answers.
class SilentDesktop {
public:
    SilentDesktop() {
        m_listener = test::listenOnLoopback(4, &m_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~SilentDesktop() {
        m_stopping = true;
        ::shutdown(m_listener, SHUT_RDWR);
        if (const int client = m_client.load(); client >= 0)
            ::shutdown(client, SHUT_RDWR);
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    std::vector<uint8_t> received() const {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    void serve() {
        for (;;) {
            const int fd = ::accept(m_listener, nullptr, nullptr);
            if (fd < 0)
                return;
            m_client = fd;
            if (m_stopping)
                ::shutdown(fd, SHUT_RDWR);
            uint8_t buffer[4096];
            ssize_t n;
            while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) {
                std::lock_guard lock(m_mutex);
                m_received.insert(m_received.end(), buffer, buffer + n);
            }
            m_client = -1;
            ::close(fd);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<int> m_client{-1};
    std::atomic<bool> m_stopping{false};
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_received;
    std::thread m_thread;
};

class SessionSsh : public ::testing::Test {
protected:
    SessionSsh() { rig.controller->setSSHTunnelService(&SSHManager::sharedManager()); }
    // Each test closes its session before its peers go.
    ~SessionSsh() override {
        EXPECT_TRUE(runUntil([] { return SSHManager::sharedManager().runningThreadCount() == 0; }));
    }

    SessionRig rig;
};

TEST_F(SessionSsh, ReachesTheLoginScreenThroughTheTunnelAfterTheHostKeyIsAccepted) {
    XrdpPeer xrdp;
    Sshd sshd;
    ASSERT_GT(xrdp.port(), 0);
    ASSERT_GT(sshd.port(), 0);
    auto record = tunnelledRecord(xrdp.port(), sshd.port(), Sshd::kPassword);
    rig.controller->connectToServer(record);

    // Nothing pinned yet: the user is asked, and accepting pins the key in the saved record.
    ASSERT_TRUE(runUntil([&] { return rig.screens.has("sshKey"); }))
        << rig.screens.joined() << sshd.log();
    EXPECT_EQ(sshd.fingerprint(), record->sshNewFingerPrint());
    rig.controller->acceptSSHKey();

    ASSERT_TRUE(runUntil([&] {
        return rig.screens.has("reveal") || !rig.screens.alerts().empty();
    })) << rig.screens.joined()
        << sshd.log();
    ASSERT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    EXPECT_EQ(sshd.fingerprint(), record->sshOldFingerPrint());
    const FrameBuffer* fb = rig.screens.frameBuffer();
    ASSERT_NE(nullptr, fb);
    EXPECT_TRUE(runUntil([&] { return test::showsLoginScreen(*fb); }, std::chrono::seconds(10)));
    EXPECT_TRUE(runUntil([&] {
        return sshd.log().find("Accepted password for rdptest") != std::string::npos;
    })) << sshd.log();

    // Closing the session is an expected end: no "The SSH server closed the connection".
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    EXPECT_TRUE(runUntil([] { return SSHManager::sharedManager().runningThreadCount() == 0; }));
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();

    // The next session asks nothing.
    const auto count = [&](const char* line) {
        const auto lines = rig.screens.lines();
        return std::count(lines.begin(), lines.end(), std::string(line));
    };
    const auto askedBefore = count("sshKey");
    const auto revealsBefore = count("reveal");
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return count("reveal") > revealsBefore; })) << rig.screens.joined();
    EXPECT_EQ(askedBefore, count("sshKey"));
    rig.controller->hideScreenView();
}

// A companion computer reached from outside, through SSH to its external address: the port-key
// service answers the port the computer is reached at from outside (here sshd's), the tunnel
// connects there, and the record keeps the port.
TEST_F(SessionSsh, ThePortFromThePortKeyLookupIsKeptInTheRecord) {
    Sshd sshd;
    ASSERT_GT(sshd.port(), 0);
    test::TempDir run;
    test::HttpsConfigPeer service(run, "serve", std::to_string(sshd.port()));
    ASSERT_TRUE(service.isRunning());
    PortKeyLookup::setServiceHost(QString::fromStdString(service.host()));
    PortKeyLookup::setServiceAuthority(QString::fromStdString(service.caFile()));
    rig.monitor.setStatuses(platform::NetworkStatus::Reachable, platform::NetworkStatus::Reachable,
                            platform::NetworkStatus::Reachable);
    auto record = tunnelledRecord(3389, 0, Sshd::kPassword);
    record->setSshHost({});  // the SSH host is the computer's external address and port
    record->setServerType(ServerTypeCompanion);
    record->setIsOnline(false);
    record->setExternalAddress(QStringLiteral("127.0.0.1"));
    record->setPortkey(QStringLiteral("k1"));
    record->setExternalPort(test::freeLoopbackPort());  // where it was reached last time
    rig.controller->connectToServer(record);
    EXPECT_TRUE(runUntil([&] {
        return rig.screens.has("sshKey") || !rig.screens.alerts().empty();
    })) << rig.screens.joined();
    EXPECT_TRUE(rig.screens.has("sshKey")) << "the tunnel reached sshd\n" << rig.screens.joined();
    EXPECT_EQ(sshd.port(), record->externalPort());
    rig.controller->hideScreenView();
    PortKeyLookup::setServiceHost({});
    PortKeyLookup::setServiceAuthority({});
}

TEST_F(SessionSsh, AWrongSSHPasswordReopensTheSSHSettings) {
    Sshd sshd;
    ASSERT_GT(sshd.port(), 0);
    auto record = tunnelledRecord(3389, sshd.port(), "not-the-password");
    record->setSshOldFingerPrint(sshd.fingerprint());
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); })) << rig.screens.joined();
    EXPECT_EQ(std::vector<std::string>{"Connection error|Your SSH username/password is incorrect."},
              rig.screens.alerts());
    EXPECT_TRUE(rig.controller->incorrectSSHPassword());
    // The alert's button closes the session; the SSH settings screen opens.
    rig.controller->hideScreenView();
    EXPECT_EQ(std::vector<SettingsScreen>{SettingsScreen::Encryption}, rig.settings.shown);
}

// A hosted-desktop computer (type 5) goes through SSH to port 443 of its address, whatever its SSH
// host says, and the channel goes to the SSH server itself. A host key other than the pinned one
// is asked about, and the question's answer (the screen offers no "Accept" for this type) ends
// the session with the pin kept and nothing signed in. Once its stream is open it sends the
// keep-alive byte 0x0A every interval (10 s; shortened here): the first, sent as the stream
// opens, is dropped before the channel exists, so the desktop gets the connection request first
// and then the keep-alive bytes.
TEST_F(SessionSsh, AHostedDesktopGoesThroughPort443AndKeepsItsConnectionAlive) {
    Sshd sshd;
    ASSERT_GT(sshd.port(), 0);
    PortRelay https(443, sshd.port());
    if (!https.isListening())
        GTEST_SKIP() << "port 443 of 127.0.0.1 is taken on this machine";
    SilentDesktop desktop;
    auto record = tunnelledRecord(desktop.port(), 2222, Sshd::kPassword);
    record->setComputerType(ComputerTypeCindrel);
    record->setSshEnabled(false);  // the type turns SSH on whatever the switch says
    rig.controller->setKeepAliveInterval(platform::Millis(200));

    QByteArray changed = sshd.fingerprint();
    changed[0] = static_cast<char>(changed[0] ^ 1);
    record->setSshOldFingerPrint(changed);
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return rig.screens.has("sshKey"); })) << rig.screens.joined();
    EXPECT_EQ(1, https.accepted());
    rig.controller->hideScreenView();
    ASSERT_TRUE(runUntil([] { return SSHManager::sharedManager().runningThreadCount() == 0; }));
    EXPECT_EQ(changed, record->sshOldFingerPrint());
    EXPECT_EQ(std::string::npos, sshd.log().find("Accepted")) << sshd.log();
    EXPECT_TRUE(desktop.received().empty());

    // With the key pinned beforehand the session goes through.
    record->setSshOldFingerPrint(sshd.fingerprint());
    rig.controller->connectToServer(record);
    constexpr std::size_t kConnectionRequest = 19;  // TPKT and X.224, with the negotiation
    const auto keepAlives = [&] {
        const std::vector<uint8_t> bytes = desktop.received();
        return bytes.size() < kConnectionRequest ? 0 : bytes.size() - kConnectionRequest;
    };
    ASSERT_TRUE(runUntil([&] { return keepAlives() >= 3 || !rig.screens.alerts().empty(); }))
        << rig.screens.joined() << sshd.log();
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    EXPECT_EQ(2, https.accepted());
    const std::vector<uint8_t> bytes = desktop.received();
    ASSERT_GE(bytes.size(), kConnectionRequest);
    EXPECT_EQ(0x03, bytes[0]) << "the first keep-alive byte went ahead of the connection request";
    EXPECT_EQ(kConnectionRequest, (std::size_t{bytes[2]} << 8) | bytes[3]);
    EXPECT_TRUE(std::all_of(bytes.begin() + kConnectionRequest, bytes.end(),
                            [](uint8_t b) { return b == 0x0A; }));
    rig.controller->hideScreenView();
    rig.controller->setKeepAliveInterval(ConnectionController::kKeepAliveInterval);
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
