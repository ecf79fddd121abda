// How a session ends when the server is not there, goes away in the middle of the handshake or
// speaks something else than RDP, and the controller's entry checks: each ends with its alert (or
// its settings screen), the connect thread ends, and the program goes on to the next session.
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "session_test_rig.h"

namespace pellam {
namespace {

using test::runUntil;
using test::SessionRig;

// A one-connection server on 127.0.0.1 that reads the client's first bytes (the Connection
// Request) and then either closes or answers with bytes that are no TPKT packet.
class BadServer {
public:
    enum class Behaviour { CloseAfterRequest, SendGarbage };

    explicit BadServer(Behaviour behaviour) : m_behaviour(behaviour) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length);
        ::listen(m_listener, 1);
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~BadServer() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }

private:
    bool waitReadable(int fd) {
        for (int i = 0; i < 200 && !m_stop; ++i) {  // 20 s at most
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                return true;
        }
        return false;
    }
    void run() {
        if (!waitReadable(m_listener))
            return;
        int fd = ::accept(m_listener, nullptr, nullptr);
        uint8_t request[19];
        std::size_t got = 0;
        while (got < sizeof request && waitReadable(fd)) {
            ssize_t n = ::read(fd, request + got, sizeof request - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        if (m_behaviour == Behaviour::SendGarbage) {
            const char reply[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            (void)::write(fd, reply, sizeof reply - 1);
            while (!m_stop) {  // stays open: only the client may end it
                char sink[256];
                if (waitReadable(fd) && ::read(fd, sink, sizeof sink) <= 0)
                    break;
            }
        }
        ::close(fd);
    }

    Behaviour m_behaviour;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

struct FailureCase {
    const char* why;
    std::function<int()> port;  // the server's port, kept alive by the case's own objects
    std::string alert;          // "<title>|<text>"
};

TEST(SessionFailure, EachEndsWithItsAlertAndTheNextSessionStillWorks) {
    BadServer dropping(BadServer::Behaviour::CloseAfterRequest);
    BadServer garbage(BadServer::Behaviour::SendGarbage);
    const int closedPort = test::freeLoopbackPort();
    const FailureCase kCases[] = {
        {"nothing listens on the port", [&] { return closedPort; },
         std::string("Connection error|") + TCPConnection::kRefusedText},
        {"the server closes the connection after the Connection Request",
         [&] { return dropping.port(); },
         std::string("Connection Closed|The server closed the connection.")},
        {"the server answers with bytes that are no RDP", [&] { return garbage.port(); },
         std::string("Stream Error|") + RDPConsumer::kUnreadableText},
    };
    SessionRig rig;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        const std::size_t before = rig.screens.alerts().size();
        rig.controller->connectToServer(SessionRig::record(c.port()));
        ASSERT_TRUE(runUntil([&] { return rig.screens.alerts().size() > before; }))
            << rig.screens.joined();
        // One alert, the expected one, and no second one after a short while.
        runUntil([] { return false; }, std::chrono::milliseconds(300));
        const auto alerts = rig.screens.alerts();
        ASSERT_EQ(before + 1, alerts.size()) << rig.screens.joined();
        EXPECT_EQ(c.alert, alerts.back());
        EXPECT_FALSE(rig.controller->connected());
        // The alert's button closes the session; its thread ends.
        rig.controller->hideScreenView();
        EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
        EXPECT_TRUE(rig.settings.shown.empty());
    }
}

TEST(SessionEntry, MissingCredentialsOrAddressOpenTheirSettingsScreen) {
    SessionRig rig;
    struct Case {
        const char* why;
        std::function<void(ServerInfo&)> change;
        std::vector<SettingsScreen> expected;
    } kCases[] = {
        {"SSH on without a user name, although a password is saved",
         [](ServerInfo& r) {
             r.setSshEnabled(true);
             r.setSshPassword(platform::Secret("pw"));
         },
         {SettingsScreen::Encryption}},
        {"SSH on, a session-only password wanted and none typed",
         [](ServerInfo& r) {
             r.setSshEnabled(true);
             r.setSshUsername("admin");
             r.setSshPassword(platform::Secret("pw"));
             r.setShouldSaveSSHPassword(false);
         },
         {SettingsScreen::Encryption}},
        {"neither an address nor an SSH host",
         [](ServerInfo& r) { r.setAddress({}); },
         {SettingsScreen::Address}},
        {"an empty desktop password never stops an RDP record", [](ServerInfo&) {}, {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        rig.settings.shown.clear();
        auto record = SessionRig::record(test::freeLoopbackPort());
        c.change(*record);
        rig.controller->connectToServer(record);
        EXPECT_EQ(c.expected, rig.settings.shown);
        EXPECT_EQ(c.expected.empty(), rig.controller->isConnectingOrConnected());
        if (rig.controller->isConnectingOrConnected())
            rig.controller->hideScreenView();
    }
}

TEST(SessionEntry, WithoutANetworkTheNetworkErrorAlertComesAndNoSessionStarts) {
    platform::ReachabilityMonitor offline;
    offline.setStatuses(platform::NetworkStatus::NotReachable, platform::NetworkStatus::NotReachable,
                        platform::NetworkStatus::NotReachable);
    ConnectionController controller(offline);
    test::RecordingScreens screens;
    std::vector<std::string> alerts;
    controller.setSessionScreens(&screens);
    controller.setAlertPresenter([&](const QString& title, const QString& text) {
        alerts.push_back((title + "|" + text).toStdString());
    });
    controller.connectToServer(SessionRig::record(test::freeLoopbackPort()));
    EXPECT_EQ(std::vector<std::string>{"Network Error|Test desktop cannot be reached with the "
                                       "current network configuration."},
              alerts);
    EXPECT_TRUE(screens.lines().empty());
    EXPECT_EQ(0, controller.runningSessionCount());
}

TEST(SessionEntry, BeforeTheFirstNetworkCheckTheConnectionAttemptDecides) {
    platform::ReachabilityMonitor unchecked;
    ConnectionController controller(unchecked);
    test::RecordingScreens screens;
    std::vector<std::string> alerts;
    controller.setSessionScreens(&screens);
    controller.setAlertPresenter([&](const QString& title, const QString& text) {
        alerts.push_back((title + "|" + text).toStdString());
    });
    controller.connectToServer(SessionRig::record(test::freeLoopbackPort()));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(controller.isConnectingOrConnected());
    controller.hideScreenView();
}

TEST(SessionEntry, TunnelsThatAreNotThereEndTheSessionWithAnAlert) {
    SessionRig rig;
    auto ssh = SessionRig::record(test::freeLoopbackPort());
    ssh->setSshEnabled(true);
    ssh->setSshUsername("admin");
    ssh->setSshPassword(platform::Secret("pw"));
    rig.controller->connectToServer(ssh);
    auto rendezvous = SessionRig::record(test::freeLoopbackPort());
    rendezvous->setServerType(ServerTypeJingle);
    rig.controller->connectToServer(rendezvous);
    EXPECT_TRUE(runUntil([&] { return rig.screens.alerts().size() == 2; })) << rig.screens.joined();
    EXPECT_EQ(
        (std::vector<std::string>{
            std::string("Connection error|") + ConnectionController::kSSHUnavailableText,
            std::string("Connection error|") + ConnectionController::kRendezvousUnavailableText}),
        rig.screens.alerts());
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
