// The program's delegate and session wiring against a private xrdp (tests/peers/xrdp.sh): a tap on
// a saved computer shows its session in the one window, in the place of the lists, and closing the
// session gives the lists back in that same window. A launch URL that arrives meanwhile waits for
// the lists instead of ending the session.
#include <cstdlib>
#include <set>

#include <gtest/gtest.h>

#include <QPointer>
#include <QTest>

#include "app/SessionWiring.h"
#include "core/ProgramConfig.h"
#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "platform/system/RunLoop.h"
#include "platform/widgets/NavigationStack.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/ToolbarView.h"
#include "screen/session/ScrollView.h"
#include "screen/session/VNCView.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"
#include "support/VisibleWindows.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(20), platform::Millis(30000));
}

// Distinct colours in a region of the image, counted up to a few dozen.
int distinctColours(const QImage& image, const QRect& region) {
    std::set<QRgb> colours;
    for (int y = region.top(); y <= region.bottom() && colours.size() < 50; y += 3)
        for (int x = region.left(); x <= region.right(); x += 3) colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

class OneWindowXrdpTest : public ::testing::Test {
protected:
    OneWindowXrdpTest() {
        // The program's shared settings live in this run's folder.
        setenv("PELLAM_CONFIG_DIR", m_config.path().c_str(), 1);
    }

    XrdpPeer m_xrdp;
    ProgramConfig m_config{
        {manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), m_xrdp.port())},
        ServerListController::ManualTab};
};

TEST_F(OneWindowXrdpTest, TheSessionTakesThePlaceOfTheListsAndGivesItBack) {
    ASSERT_GT(m_xrdp.port(), 0);
    // As the program starts: the delegate, the wiring, the session controller, then the launch.
    QuendelAppDelegate delegate;
    SessionWiring wiring(delegate);
    ConnectionController& controller = ConnectionManager::sharedManager().connectionController();
    delegate.applicationDidFinishLaunching();
    QWidget* window = delegate.window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    ServerListController& lists = *delegate.slc();
    ServerTabView& manual = *lists.tabView(ServerListController::ManualTab);
    ASSERT_EQ(1, manual.shownRowCount(0));

    // A tap on the saved computer: its session appears in the window, over nothing else.
    QWidget* row = manual.rowWidget({0, 0});
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    QPointer<VNCView> session;
    ASSERT_TRUE(runUntil([&] {
        session = window->findChild<VNCView*>();
        // Revealed: the splash has gone and the screen is shown at full strength.
        return session && session->scrollView() && !session->flindarImageView() &&
               session->scrollView()->isVisible();
    })) << m_xrdp.log();
    EXPECT_EQ(window, session->window());
    EXPECT_EQ(std::vector<QWidget*>{window}, visibleTopLevelWindows());
    EXPECT_FALSE(lists.isVisible()) << "the lists are not reachable under the session";
    const QRect screen(session->scrollView()->mapTo(window, QPoint(0, 0)),
                       session->scrollView()->size());
    EXPECT_GT(distinctColours(window->grab().toImage(), screen), 8)
        << "the window shows xrdp's login screen";

    // A launch URL now does not end the session: it waits for the lists.
    delegate.handleOpenURL(QUrl(QStringLiteral("pellam://10.9.9.9?name=Lab")));
    EXPECT_EQ(1, lists.nav()->count());
    EXPECT_EQ(session, window->findChild<VNCView*>());

    // Closing the session gives the lists back in the same window, where the URL acts.
    QTest::mouseClick(session->toolbarView()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return lists.isVisible(); }));
    EXPECT_TRUE(!session || !session->isVisible());
    EXPECT_EQ(std::vector<QWidget*>{window}, visibleTopLevelWindows());
    EXPECT_EQ(2, lists.nav()->count()) << "the settings of the URL's new computer";
    EXPECT_EQ("New Server", lists.nav()->shownTitle());
    EXPECT_TRUE(runUntil([&] { return controller.runningSessionCount() == 0; }));
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace pellam::test
