// A rendezvous session end to end, against real peers on 127.0.0.1: prosody (issuing relay
// credentials for coturn), the test companion signed into the same account and forwarding its
// tunnels to xrdp (or to sshd, which forwards on to xrdp), and the program's session path: the
// rendezvous manager signs in, the companion's computer is listed from its answer, and the session
// controller connects through a tunnel until xrdp's login screen is in the frame buffer. Three
// ways: directly, with SSH through the tunnel, and with relay forced through coturn. Signing out
// during a session ends it with its alert, and so do a lost chat connection (the Internet tab then
// learns that the session said it) and ICE finding no working pair (through a relay that reaches
// nothing on this machine); a session closed before it connected closes its tunnel's listener at
// once.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "core/ssh/SSHManager.h"
#include "core/ssh_test_peer.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "rdp/session_test_rig.h"
#include "rdp/xrdp_login_screen.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleDelegate.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/JingleTunnel.h"
#include "rendezvous/companion_peer.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

using rendezvous::JingleClient;
using rendezvous::JingleManager;

constexpr const char* kAccount = "alice@xmpp.test";
constexpr const char* kComputer = "alice@xmpp.test/srv_rdp_1";

enum class Way { Direct, Ssh, Relay };

std::string turnOf(const Coturn& coturn) {
    return std::to_string(coturn.port()) + " " + Coturn::kSecret;
}

// The peers, the companion and the program's rendezvous manager on the shared server store,
// signed in.
class RendezvousSession : public ::testing::TestWithParam<Way> {
protected:
    explicit RendezvousSession(Coturn::Peers relayed = Coturn::Peers::Loopback)
        : m_coturn(relayed), m_prosody("good", turnOf(m_coturn)) {}
    ~RendezvousSession() override {
        rig.controller->setRendezvousService(nullptr);
        rig.controller->setSSHTunnelService(nullptr);
    }

    void SetUp() override {
        ASSERT_TRUE(m_coturn.isRunning());
        ASSERT_TRUE(m_prosody.isRunning());
        ASSERT_GT(m_xrdp.port(), 0);
        m_config = std::make_unique<HttpsConfigPeer>(
            m_run, "serve",
            "xmpp=127.0.0.1:" + std::to_string(m_prosody.port()) + "\nstun=127.0.0.1:" +
                std::to_string(m_coturn.port()) + "\n");
        ASSERT_TRUE(m_config->isRunning());
        std::ofstream(m_run.file("trust.pem"))
            << test::readTextFile(m_prosody.caFile()) << test::readTextFile(m_config->caFile());
    }

    // The companion answers with xrdp's port as its desktop port and forwards its tunnels to
    // target (or, with 0, refuses every tunnel).
    void startCompanion(int target, std::vector<std::string> extra = {}) {
        std::vector<std::string> options{"--config-host", m_config->host(),
                                         "--ca-file",     m_run.file("trust.pem"),
                                         "--name",        "Office",
                                         "--port",        std::to_string(m_xrdp.port()),
                                         "--tunnel-local-address", "127.0.0.1"};
        if (target)
            options.insert(options.end(), {"--tunnel-target", "127.0.0.1:" + std::to_string(target)});
        options.insert(options.end(), extra.begin(), extra.end());
        m_companion =
            std::make_unique<CompanionPeer>(kAccount, Prosody::kPassword, "srv_rdp_1", options);
        ASSERT_TRUE(m_companion->waitForLine("signed-on")) << m_companion->log();
    }

    // Signs the program in and waits until the companion's computer is listed online.
    std::shared_ptr<ServerInfo> signIn(bool forceRelay) {
        platform::Defaults& defaults = platform::Defaults::standard();
        defaults.setObject(QLatin1String(JingleManager::kConfigurationHostKey),
                           QString::fromStdString(m_config->host()));
        defaults.setObject(QLatin1String(JingleManager::kCAFileKey),
                           QString::fromStdString(m_run.file("trust.pem")));
        defaults.setObject(QLatin1String(JingleManager::kForceRelayKey), forceRelay);
        defaults.setObject(QLatin1String(JingleManager::kLocalAddressKey), QStringLiteral("127.0.0.1"));
        m_jm = std::make_unique<JingleManager>(ServerManager::sharedManager(), defaults);
        m_jm->setJingleUsername(QString::fromLatin1(kAccount));
        m_jm->setJinglePassword(platform::Secret(Prosody::kPassword));
        m_jm->loginout();
        rig.controller->setRendezvousService(m_jm.get());
        // The shared store may still list the computer from an earlier test: this sign-in's
        // answer names this test's xrdp.
        std::shared_ptr<ServerInfo> found;
        runUntil([&] {
            if (m_jm->jingleClient().loginState() != JingleClient::SignedIn)
                return false;
            for (const auto& s : ServerManager::sharedManager().jingleServerList())
                if (s->xmppJid() == QLatin1String(kComputer) && s->isOnline() &&
                    s->port() == m_xrdp.port())
                    found = s;
            return found != nullptr;
        });
        return found;
    }

    // Connects and waits for xrdp's whole login screen.
    void connectAndSeeTheLoginScreen(const std::shared_ptr<ServerInfo>& record) {
        // Each test's xrdp has a key of its own; a key pinned by an earlier test would be asked
        // about.
        record->setOldPublicKey({});
        rig.controller->connectToServer(record);
        ASSERT_TRUE(runUntil([&] {
            return rig.screens.has("reveal") || !rig.screens.alerts().empty();
        }, std::chrono::seconds(60)))
            << rig.screens.joined() << rig.settings.shown.size() << " settings screens\n"
            << m_companion->log();
        ASSERT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined() << m_companion->log();
        const FrameBuffer* fb = rig.screens.frameBuffer();
        ASSERT_NE(nullptr, fb);
        EXPECT_TRUE(runUntil([&] { return showsLoginScreen(*fb); }, std::chrono::seconds(20)));
    }

    Coturn m_coturn;
    Prosody m_prosody;
    XrdpPeer m_xrdp;
    TempDir m_run;
    std::unique_ptr<HttpsConfigPeer> m_config;
    std::unique_ptr<CompanionPeer> m_companion;
    std::unique_ptr<JingleManager> m_jm;
    SessionRig rig;
};

TEST_P(RendezvousSession, ReachesXrdpsLoginScreenThroughTheTunnel) {
    const Way way = GetParam();
    std::unique_ptr<Sshd> sshd;
    if (way == Way::Ssh) {
        sshd = std::make_unique<Sshd>();
        ASSERT_GT(sshd->port(), 0);
        startCompanion(sshd->port(), {"--ssh-enabled", "yes", "--ssh-username", Sshd::kUser});
        rig.controller->setSSHTunnelService(&SSHManager::sharedManager());
    } else {
        startCompanion(m_xrdp.port(), way == Way::Relay ? std::vector<std::string>{"--tunnel-force-relay"}
                                                        : std::vector<std::string>{});
    }
    std::shared_ptr<ServerInfo> record = signIn(way == Way::Relay);
    ASSERT_TRUE(record) << m_companion->log();
    if (sshd) {
        ASSERT_TRUE(record->sshEnabled());
        // What the user types on the SSH screen (a record known from an earlier test keeps its
        // own user name).
        record->setSshUsername(QString::fromLatin1(Sshd::kUser));
        record->setSshPassword(platform::Secret(Sshd::kPassword));
        record->setSshOldFingerPrint(sshd->fingerprint());
    }

    connectAndSeeTheLoginScreen(record);
    EXPECT_EQ(kTunnelLocalPort, record->tunnelLocalPort()) << "the stored record is not changed";
    if (sshd) {
        EXPECT_NE(std::string::npos, sshd->log().find("Accepted password for rdptest"));
    }

    // Closing the session closes its tunnel: the companion's connection to xrdp (or sshd's
    // channel to it) closes too.
    const auto closedSockets = [&] {
        const std::string log = m_xrdp.log();
        std::size_t count = 0;
        for (auto at = log.find("Closed socket"); at != std::string::npos;
             at = log.find("Closed socket", at + 1))
            ++count;
        return count;
    };
    const std::size_t closedBefore = closedSockets();
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    EXPECT_TRUE(runUntil([&] { return closedSockets() > closedBefore; })) << m_xrdp.log();
    EXPECT_TRUE(rig.screens.alerts().empty()) << rig.screens.joined();
    if (sshd) {
        EXPECT_TRUE(
            runUntil([] { return SSHManager::sharedManager().runningThreadCount() == 0; }));
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, RendezvousSession,
                         ::testing::Values(Way::Direct, Way::Ssh, Way::Relay),
                         [](const auto& info) {
                             switch (info.param) {
                                 case Way::Direct: return "Direct";
                                 case Way::Ssh: return "SshThroughTheTunnel";
                                 case Way::Relay: return "RelayForced";
                             }
                             return "";
                         });

class RendezvousFailure : public RendezvousSession {};

TEST_F(RendezvousFailure, ARefusedTunnelEndsTheSessionWithItsAlert) {
    startCompanion(0);
    std::shared_ptr<ServerInfo> record = signIn(false);
    ASSERT_TRUE(record) << m_companion->log();
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); })) << rig.screens.joined();
    EXPECT_EQ(std::string("Connection error|") + rendezvous::JingleTunnel::kRefusedText,
              rig.screens.alerts().front());
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    EXPECT_EQ(JingleClient::SignedIn, m_jm->jingleClient().loginState()) << "still signed in";
}

TEST_F(RendezvousFailure, SigningOutEndsTheSessionWithItsAlertAndTheProgramGoesOn) {
    startCompanion(m_xrdp.port());
    std::shared_ptr<ServerInfo> record = signIn(false);
    ASSERT_TRUE(record) << m_companion->log();
    connectAndSeeTheLoginScreen(record);

    m_jm->loginout();
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); })) << rig.screens.joined();
    EXPECT_EQ(std::string("Connection error|") + rendezvous::JingleTunnel::kSignedOutText,
              rig.screens.alerts().front());
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
    EXPECT_TRUE(runUntil(
        [&] { return m_jm->jingleClient().loginState() == JingleClient::SignedOut; }));
    rig.controller->hideScreenView();
}

// The chat connection goes while a session runs through a tunnel: the session says so in its
// alert, and the bridge tells the Internet tab (its delegate) that a session has told the user.
TEST_F(RendezvousFailure, ALostChatConnectionEndsTheSessionWithItsAlertAndTheTabIsToldSo) {
    struct Recorder : rendezvous::JingleDelegate {
        void didSignOutWithError(int error, const rendezvous::SignInFailure& failure,
                                 CloseNotice notice) override {
            closes.push_back({error, failure, notice});
        }
        struct Close {
            int error;
            rendezvous::SignInFailure failure;
            CloseNotice notice;
        };
        std::vector<Close> closes;
    } tab;
    startCompanion(m_xrdp.port());
    std::shared_ptr<ServerInfo> record = signIn(false);
    ASSERT_TRUE(record) << m_companion->log();
    connectAndSeeTheLoginScreen(record);
    m_jm->jingleClient().setDelegate(&tab);

    m_prosody.stop();
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); })) << rig.screens.joined();
    EXPECT_EQ(std::string("Connection error|") + rendezvous::JingleTunnel::kChatLostText,
              rig.screens.alerts().front());
    ASSERT_EQ(1u, tab.closes.size());
    EXPECT_EQ(rendezvous::SignInFailure::Cause::ConnectionLost, tab.closes[0].failure.cause);
    EXPECT_EQ("xmpp.test", tab.closes[0].failure.host);
    EXPECT_EQ(rendezvous::JingleDelegate::CloseNotice::ToldBySession, tab.closes[0].notice);
    m_jm->jingleClient().setDelegate(nullptr);
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
}

// The loopback ports this process listens on, found without connecting to them.
std::set<int> ownListeningPorts() {
    std::set<int> ports;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        const int fd = std::atoi(entry.path().filename().c_str());
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
            address.sin_family == AF_INET)
            ports.insert(ntohs(address.sin_port));
    }
    return ports;
}

TEST_F(RendezvousFailure, ASessionClosedBeforeItConnectedClosesItsTunnelsListenerAtOnce) {
    startCompanion(m_xrdp.port(), {"--ssh-enabled", "yes", "--ssh-username", Sshd::kUser});
    std::shared_ptr<ServerInfo> record = signIn(false);
    ASSERT_TRUE(record) << m_companion->log();
    ASSERT_TRUE(record->sshEnabled());
    record->setSshUsername(QString::fromLatin1(Sshd::kUser));
    record->setSshPassword(platform::Secret(Sshd::kPassword));
    // Without an SSH service the session stops before anything connects to its tunnel.
    const std::set<int> before = ownListeningPorts();
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); })) << rig.screens.joined();
    std::set<int> opened;
    std::ranges::set_difference(ownListeningPorts(), before, std::inserter(opened, opened.end()));
    ASSERT_EQ(1u, opened.size()) << "the tunnel's listener waits for the session";

    rig.controller->hideScreenView();
    EXPECT_EQ(0u, ownListeningPorts().count(*opened.begin()));
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
}

// A relay that forwards to nothing on this machine, and both ends restricted to relayed
// candidates: ICE finds no working pair.
class RendezvousWithoutPath : public RendezvousSession {
protected:
    RendezvousWithoutPath() : RendezvousSession(Coturn::Peers::None) {}
};

TEST_F(RendezvousWithoutPath, ICEsOwnFailureEndsTheSessionWithTheTunnelsAlert) {
    startCompanion(m_xrdp.port(), {"--tunnel-force-relay"});
    std::shared_ptr<ServerInfo> record = signIn(true);
    ASSERT_TRUE(record) << m_companion->log();
    rig.controller->connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return !rig.screens.alerts().empty(); }, std::chrono::seconds(60)))
        << rig.screens.joined();
    // The one alert names what ended the session first: ICE's failure, not the handshake's stall
    // ("Connection timed out...") nor the tunnel's open time-out.
    EXPECT_EQ(std::string("Connection error|") + rendezvous::JingleTunnel::kNoPathText,
              rig.screens.alerts().front())
        << m_companion->log() << m_coturn.log();
    EXPECT_EQ(1u, rig.screens.alerts().size()) << rig.screens.joined();
    rig.controller->hideScreenView();
    EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
}

}  // namespace
}  // namespace pellam::test

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
