// How a session ends when the server is not there, goes away in the middle of the handshake or
// speaks something else than RDP, and the controller's entry checks: each ends with its alert (or
// its settings screen), the connect thread ends, and the program goes on to the next session; a
// screen size no server can show is refused before anything starts.
#include "rdp_scripted_peer.h"
#include "session_test_rig.h"

namespace pellam {
namespace {

using test::runUntil;
using test::SessionRig;

// One scripted failure: the port to connect to and the single alert the session must end with.
struct FailureCase {
    const char* why;
    int port;
    std::string alert;  // "<title>|<text>"
};

// All cases share one rig, so each later case also shows that the program still connects after the
// earlier failures.
TEST(SessionFailure, EachEndsWithItsAlertAndTheNextSessionStillWorks) {
    // Reads the Connection Request, then closes.
    test::ScriptedRdpPeer dropping([](test::ScriptedRdpPeer& p) {
        // The peer reads the client's first packet before closing, so the close comes in the
        // middle of the handshake rather than at the connect.
        if (p.accept() && p.readPacket())
            p.close();
    });
    // Answers the Connection Request with bytes that are no TPKT packet, and stays open.
    test::ScriptedRdpPeer garbage([](test::ScriptedRdpPeer& p) {
        // The reply is written only after the request is read, and idle keeps the socket open, so
        // the session ends on the unreadable bytes and not on a close.
        if (p.accept() && p.readPacket() &&
            p.write(test::text("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n")))
            p.idle();
    });
    // The first port is free on loopback, so its connect is refused; the other two belong to the
    // scripted peers.
    const FailureCase kCases[] = {
        {"nothing listens on the port", test::freeLoopbackPort(),
         std::string("Connection error|") + TCPConnection::kRefusedText},
        {"the server closes the connection after the Connection Request", dropping.port(),
         std::string("Connection Closed|The server closed the connection.")},
        {"the server answers with bytes that are no RDP", garbage.port(),
         std::string("Stream Error|") + RDPConsumer::kUnreadableText},
    };
    SessionRig rig;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // Alerts accumulate in the shared rig, so the count before this connect is the baseline
        // for exactly one new alert.
        const std::size_t before = rig.screens.alerts().size();
        rig.controller->connectToServer(SessionRig::record(c.port));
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
        // The running session count falling to zero shows that the connect thread ended after
        // hideScreenView.
        EXPECT_TRUE(runUntil([&] { return rig.controller->runningSessionCount() == 0; }));
        // None of these network failures opens a settings screen.
        EXPECT_TRUE(rig.settings.shown.empty());
    }
}

// Each case edits a fresh record and expects the settings screens opened by connectToServer; an
// empty list means the connect goes ahead.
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
             // With saving turned off, a password typed for the session is wanted, and none was
             // typed, so the Encryption screen opens despite the secret in the record.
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
        // The rig is shared, so the recorded screens are cleared before each case.
        rig.settings.shown.clear();
        auto record = SessionRig::record(test::freeLoopbackPort());
        c.change(*record);
        rig.controller->connectToServer(record);
        EXPECT_EQ(c.expected, rig.settings.shown);
        // A session is under way exactly when no settings screen was opened.
        EXPECT_EQ(c.expected.empty(), rig.controller->isConnectingOrConnected());
        // Only a started session is closed, which leaves the controller idle for the next case.
        if (rig.controller->isConnectingOrConnected())
            rig.controller->hideScreenView();
    }
}

TEST(SessionEntry, WithoutANetworkTheNetworkErrorAlertComesAndNoSessionStarts) {
    platform::ReachabilityMonitor offline;
    // Every status given to the monitor is NotReachable.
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
    // The alert arrives within connectToServer itself, without the event loop turning, and neither
    // a session screen nor a session follows.
    EXPECT_EQ(std::vector<std::string>{"Network Error|Test desktop cannot be reached with the "
                                       "current network configuration."},
              alerts);
    EXPECT_TRUE(screens.lines().empty());
    EXPECT_EQ(0, controller.runningSessionCount());
}

// A screen size no server can show (a hand-edited record) is refused before anything starts,
// with an alert that names the computer and the size; the bounds themselves are taken.
TEST(SessionEntry, AScreenSizeNoServerCanShowIsRefusedBeforeConnecting) {
    // The cases straddle the range 200 to 8192 named in the alert: 199 and 8193 lie just outside
    // it, 200x200 and 8192x8192 are its exact bounds, and one dimension out of range is enough to
    // refuse.
    const struct {
        int width;
        int height;
        bool refused;
    } kCases[] = {
        {0, 0, true}, {199, 600, true}, {800, 8193, true}, {200, 200, false}, {8192, 8192, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // A fresh controller per case, on a monitor that has not checked the network, so only the
        // size decides.
        platform::ReachabilityMonitor unchecked;
        ConnectionController controller(unchecked);
        test::RecordingScreens screens;
        std::vector<std::string> alerts;
        controller.setSessionScreens(&screens);
        controller.setAlertPresenter([&](const QString& title, const QString& text) {
            alerts.push_back((title + "|" + text).toStdString());
        });
        auto record = SessionRig::record(test::freeLoopbackPort());
        record->setScreenWidth(c.width);
        record->setScreenHeight(c.height);
        controller.connectToServer(record);
        if (c.refused) {
            EXPECT_EQ(std::vector<std::string>{"Screen Size Not Supported|Test desktop is set to a "
                                               "remote screen of " +
                                               std::to_string(c.width) + " x " +
                                               std::to_string(c.height) +
                                               " pixels, which a server cannot show. Choose a "
                                               "width and height from 200 to 8192 under "
                                               "Advanced, Resolution in its settings."},
                      alerts);
            EXPECT_TRUE(screens.lines().empty()) << "no session screen";
            EXPECT_FALSE(controller.isConnectingOrConnected());
        } else {
            EXPECT_TRUE(alerts.empty());
            EXPECT_TRUE(controller.isConnectingOrConnected());
            // An accepted size starts a session, which is closed here so nothing lingers into the
            // next case.
            controller.hideScreenView();
        }
    }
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
    // Nothing listens on the free port, but only the state right after connectToServer is checked:
    // no alert, and a session under way.
    controller.connectToServer(SessionRig::record(test::freeLoopbackPort()));
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(controller.isConnectingOrConnected());
    controller.hideScreenView();
}

// Both records point at free loopback ports; the SSH record and the ServerTypeJingle record each
// end with the controller's own unavailable text.
TEST(SessionEntry, TunnelsThatAreNotThereEndTheSessionWithAnAlert) {
    SessionRig rig;
    auto ssh = SessionRig::record(test::freeLoopbackPort());
    ssh->setSshEnabled(true);
    ssh->setSshUsername("admin");
    ssh->setSshPassword(platform::Secret("pw"));
    rig.controller->connectToServer(ssh);
    auto rendezvous = SessionRig::record(test::freeLoopbackPort());
    rendezvous->setServerType(ServerTypeJingle);
    // The second connect is made without waiting for the first session to end; the alerts are
    // expected in the order of the connects.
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
