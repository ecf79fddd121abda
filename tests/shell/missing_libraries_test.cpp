// The Internet tab of the running application (offscreen) on a system installed without its
// recommended libcurl (hidden from the loader by tests/support/hide_libraries.c, preloaded by
// ctest): a sign-in through a configuration service says which package to install, not that the
// Internet connection may be down.
#include <cstdlib>

#include <gtest/gtest.h>

#include <QTest>
#include <QToolButton>

#include "platform/system/RunLoop.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "rendezvous/JingleManager.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/ShellFixture.h"
#include "shell/tabs/JingleServerTabView.h"
#include "shell/tabs/ServerListController.h"

namespace pellam::test {
namespace {

using rendezvous::JingleManager;

class MissingLibraries : public ShellFixture {};

TEST_F(MissingLibraries, SignInSaysToInstallLibcurl) {
    if (!std::getenv("PELLAM_TEST_HIDDEN_LIBRARIES"))
        GTEST_SKIP() << "runs with libcurl hidden (ctest preloads the hiding library)";
    ServerManager& sm = start();
    const QString service = QStringLiteral("127.0.0.1:%1").arg(freeLoopbackPort());
    defaults().setObject(QLatin1String(JingleManager::kConfigurationHostKey), service);
    sm.setSelectedServerTab(ServerListController::InternetTab);
    JingleManager jm(sm, defaults());
    QuendelAppDelegate delegate(sm, m_center, defaults(), jm);
    delegate.services().startLookingForBonjourServers = [] {};
    delegate.services().stopLookingForBonjourServers = [] {};
    delegate.applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate.window()));

    auto& tab = static_cast<JingleServerTabView&>(
        *delegate.slc()->tabView(ServerListController::InternetTab));
    platform::NavigationStack& nav =
        *delegate.slc()->navigationStack(ServerListController::InternetTab);
    platform::GroupedTable& form = *tab.loginTable();
    form.editText({0, 0}, QStringLiteral("alice@xmpp.test"));
    form.finishEditing({0, 0});
    form.editText({0, 1}, QStringLiteral("Xmpp-Test-Pw1"));
    form.finishEditing({0, 1});
    QTest::mouseClick(nav.rightButton(), Qt::LeftButton);

    ASSERT_TRUE(platform::runLoopUntil([] { return !platform::Alert::visibleAlerts().isEmpty(); },
                                       platform::Millis(20), platform::Millis(30'000)));
    platform::Alert& alert = *platform::Alert::visibleAlerts().front();
    EXPECT_EQ("Could Not Connect", alert.spec().title.toStdString());
    EXPECT_EQ(QStringLiteral("Asking the configuration service %1 needs the library libcurl, which "
                             "is not installed. Install the package libcurl4 (apt install "
                             "libcurl4) and sign in again.")
                  .arg(service),
              alert.spec().message);
    alert.answer(0);
    delegate.applicationWillTerminate();
}

}  // namespace
}  // namespace pellam::test
