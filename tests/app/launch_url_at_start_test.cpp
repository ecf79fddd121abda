// The program started with a launch URL to a saved computer (its delegate and session wiring,
// against a private xrdp, tests/peers/xrdp.sh): once the computer's saved passwords are read, the
// session is under way in the one window, and the lists are made only once its picture shows; beneath it they appear as before (the Discovered tab
// on screen starts discovery) without taking the session's focus, and closing the session shows
// them, filled and with the focus, in its place. The process-wide store reads its folder once, so
// this start has a test program of its own.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>

#include "app/SessionWiring.h"
#include "core/ProgramConfig.h"
#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "core/session/DiscoveryHandoff.h"
#include "platform/system/RunLoop.h"
#include "platform/widgets/NavigationStack.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/ToolbarView.h"
#include "screen/session/VNCView.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(20), platform::Millis(30000));
}

class LaunchUrlAtStartTest : public ::testing::Test {
protected:
    LaunchUrlAtStartTest() {
        // The program's shared settings live in this run's folder.
        setenv("PELLAM_CONFIG_DIR", m_config.path().c_str(), 1);
    }

    XrdpPeer m_xrdp;
    ProgramConfig m_config{
        {manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), m_xrdp.port())},
        ServerListController::DiscoveredTab,
        [](platform::Defaults&, ServerManager& store) { store.setDoBonjourDiscovery(true); }};
};

TEST_F(LaunchUrlAtStartTest, ConnectsBeforeTheListsAndGivesThemBackFilled) {
    ASSERT_GT(m_xrdp.port(), 0);
    // As the program starts: the delegate, the wiring, the session controller, the URL, the launch.
    QuendelAppDelegate delegate;
    SessionWiring wiring(delegate);
    ConnectionController& controller = ConnectionManager::sharedManager().connectionController();
    delegate.handleOpenURL(QUrl(QStringLiteral("pellam://127.0.0.1?name=bench")));
    delegate.applicationDidFinishLaunching();
    QWidget* window = delegate.window();
    // The session screen comes once the computer's saved passwords are read, before the lists.
    ASSERT_TRUE(runUntil([&] { return window->findChild<VNCView*>() != nullptr; }));
    QPointer<VNCView> session = window->findChild<VNCView*>();
    EXPECT_TRUE(controller.connecting() || controller.connected());
    EXPECT_TRUE(delegate.launchURL().isEmpty()) << "the URL acts once";
    EXPECT_EQ(nullptr, delegate.slc()) << "the lists wait for the session's picture";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ASSERT_TRUE(runUntil([&] {
        return session && session->scrollView() && !session->flindarImageView();
    })) << m_xrdp.log();
    ASSERT_NE(nullptr, delegate.slc()) << "the picture shows: the lists are made beneath it";
    ServerListController& lists = *delegate.slc();
    EXPECT_FALSE(lists.isVisible());
    EXPECT_TRUE(DiscoveryHandoff::shared().isLookingForServers());
    EXPECT_TRUE(session->isAncestorOf(QApplication::focusWidget()))
        << "the lists beneath took the focus";

    QTest::mouseClick(session->toolbarView()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return lists.isVisible(); }));
    EXPECT_TRUE(!session || !session->isVisible());
    EXPECT_EQ(1, lists.nav()->count()) << "no settings screen: the computer is saved";
    EXPECT_TRUE(lists.isAncestorOf(QApplication::focusWidget())) << "the lists have the focus";
    lists.tabBarDidSelect(ServerListController::ManualTab);
    EXPECT_EQ(1, lists.tabView(ServerListController::ManualTab)->shownRowCount(0));
    EXPECT_TRUE(runUntil([&] { return controller.runningSessionCount() == 0; }));
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace pellam::test
