// The program started with a launch URL to a saved computer that does not answer (nothing listens
// on its port): its session screen comes first, once the computer's saved passwords are read, and
// the lists are not made for it; when the
// connection fails before any picture, answering the error gives the lists in its place, made then
// and filled. The process-wide store reads its folder once, so this start has a test program of
// its own.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QPointer>
#include <QStackedLayout>
#include <QTest>

#include "app/SessionWiring.h"
#include "core/ProgramConfig.h"
#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "platform/system/RunLoop.h"
#include "platform/widgets/Alert.h"
#include "screen/session/VNCView.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"

namespace pellam::test {
namespace {

bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(20), platform::Millis(30000));
}

class LaunchUrlFailedSessionTest : public ::testing::Test {
protected:
    LaunchUrlFailedSessionTest() {
        setenv("PELLAM_CONFIG_DIR", m_config.path().c_str(), 1);
    }

    ProgramConfig m_config{
        {manualComputer(QStringLiteral("Silent"), QStringLiteral("127.0.0.1"), freeLoopbackPort())},
        ServerListController::ManualTab};
};

TEST_F(LaunchUrlFailedSessionTest, TheListsComeInPlaceOfTheSessionThatFailedFirst) {
    QuendelAppDelegate delegate;
    SessionWiring wiring(delegate);
    ConnectionController& controller = ConnectionManager::sharedManager().connectionController();
    delegate.handleOpenURL(QUrl(QStringLiteral("pellam://127.0.0.1?name=silent")));
    delegate.applicationDidFinishLaunching();
    QWidget* window = delegate.window();
    // The session screen comes once the computer's saved passwords are read, before the lists.
    ASSERT_TRUE(runUntil([&] { return window->findChild<VNCView*>() != nullptr; }));
    QPointer<VNCView> session = window->findChild<VNCView*>();
    EXPECT_EQ(nullptr, delegate.slc());

    ASSERT_TRUE(runUntil([] { return platform::Alert::visibleAlerts().size() == 1; }))
        << "the refused connection is reported";
    EXPECT_EQ(nullptr, delegate.slc()) << "no picture yet, and nothing asked for the lists";
    platform::Alert::visibleAlerts().at(0)->answer(0);

    ASSERT_TRUE(runUntil([&] { return delegate.slc() && delegate.slc()->isVisible(); }));
    ServerListController& lists = *delegate.slc();
    EXPECT_EQ(&lists, qobject_cast<QStackedLayout*>(window->layout())->currentWidget());
    EXPECT_TRUE(!session || !session->isVisible());
    EXPECT_EQ(1, lists.tabView(ServerListController::ManualTab)->shownRowCount(0))
        << "the saved computer is listed";
    EXPECT_TRUE(runUntil([&] { return controller.runningSessionCount() == 0; }));
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace pellam::test
