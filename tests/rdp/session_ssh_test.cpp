// A whole session through the session controller, the SSH tunnel and the RDP bridge: OpenSSH's
// sshd (tests/peers/sshd.sh) forwarding to a real xrdp (tests/peers/xrdp.sh), both on 127.0.0.1.
// The tunnel listens on the fixed loopback port 5894, so these tests run one at a time.

#include "core/PortKeyLookup.h"
#include "core/SSHManager.h"
#include "core/ssh_test_peer.h"
#include "rendezvous/https_config_peer.h"
#include "session_test_rig.h"
#include "xrdp_login_screen.h"
#include "support/XrdpPeer.h"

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

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    return pellam::test::runSessionTests(argc, argv);
}
