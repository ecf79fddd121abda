// A whole session through the session controller, the SSH tunnel and the RDP bridge: OpenSSH's
// sshd (tests/peers/sshd.sh) forwarding to a real xrdp (tests/peers/xrdp.sh), both on 127.0.0.1.
// The tunnel listens on the fixed loopback port 5894, so these tests run one at a time.

#include "core/SSHManager.h"
#include "core/ssh_test_peer.h"
#include "session_test_rig.h"
#include "support/XrdpPeer.h"

namespace pellam {
namespace {

using test::runUntil;
using test::SessionRig;
using test::Sshd;

std::shared_ptr<ServerInfo> tunnelledRecord(int desktopPort, int sshPort, const char* password) {
    auto record = SessionRig::record(desktopPort);
    record->setSshEnabled(true);
    record->setSshHost(QStringLiteral("127.0.0.1:%1").arg(sshPort));
    record->setSshUsername(QString::fromLatin1(Sshd::kUser));
    record->setSshPassword(platform::Secret(password));
    return record;
}

// xrdp's login screen: a blue-green background (0x009CB5).
bool isBackground(const FrameBuffer& fb, int x, int y) {
    auto lock = fb.lockPixels();
    const uint8_t* p = fb.buffer().data() + static_cast<std::size_t>(y) * fb.bytesPerRow() +
                       static_cast<std::size_t>(x) * fb.clientBytesPerPixel();
    const int v = p[0] | (p[1] << 8);  // 15 bits: 5 each of red, green and blue
    const int r = ((v >> 10) & 31) << 3, g = ((v >> 5) & 31) << 3, b = (v & 31) << 3;
    return r < 0x40 && g > 0x70 && b > 0x90;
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
    test::XrdpPeer xrdp;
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
    EXPECT_TRUE(runUntil([&] { return isBackground(*fb, 5, 5) && isBackground(*fb, 795, 595); },
                         std::chrono::seconds(10)));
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
