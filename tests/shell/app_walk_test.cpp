// The application under the offscreen platform: it starts to the tab that was on screen last,
// the Manual tab's "+" opens the settings screen of a new record (here a stand-in screen that
// saves it, as the settings screens do), the new computer is listed, opens, and is deleted by
// swiping its row; a launch URL that arrives while the program runs acts at once, and launch URLs
// in a row do not pile up settings screens.
#include <optional>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTest>
#include <QToolButton>

#include "platform/widgets/Alert.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/ElidedLineEdit.h"
#include "platform/widgets/NavigationStack.h"
#include "rendezvous/JingleManager.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/ShellFixture.h"
#include "shell/settings/ServerViewGenericDetailController.h"
#include "shell/settings/ServerViewOpener.h"
#include "shell/settings/ServerViewScreen.h"
#include "shell/settings/ServerViewServices.h"
#include "shell/tabs/BonjourServerTab.h"
#include "shell/tabs/ManualServerTab.h"
#include "shell/tabs/OptionsListView.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"
#include "support/FingerStroke.h"

namespace pellam::test {
namespace {

// Stands in for the settings screens: a screen that shows the record's name and remembers it.
class StandInServerViews : public ServerViewFactory {
public:
    QWidget* createServerView(const ServerViewRequest& request,
                              platform::NavigationStack&) override {
        requests.push_back(request);
        return new QLabel(QStringLiteral("Settings of ") + request.server->name());
    }
    bool showsUnsavedServer(const QWidget*) const override { return false; }
    bool hasUserEdits(const QWidget*) const override { return false; }
    std::vector<ServerViewRequest> requests;
};

class AppWalkTest : public ShellFixture {
protected:
    AppWalkTest() {
        start();
        m_jm = std::make_unique<rendezvous::JingleManager>(*m_store, defaults());
        m_delegate = std::make_unique<QuendelAppDelegate>(*m_store, m_center, defaults(), *m_jm);
        ShellServices& services = m_delegate->services();
        services.connectSoon = m_services.connectSoon;
        services.connectNow = m_services.connectNow;
        services.startLookingForBonjourServers = [] {};
        services.stopLookingForBonjourServers = [] {};
        services.serverViews = &m_views;
    }
    ~AppWalkTest() override { m_delegate->applicationWillTerminate(); }

    ServerListController& slc() { return *m_delegate->slc(); }
    ServerTabView& view(int tab) { return *slc().tabView(tab); }

    // Opens the real settings screens instead of the stand-ins.
    void useSettingsScreens() {
        m_settingsServices.store = m_store.get();
        m_settings.emplace(
            m_settingsServices, [this] { return slc().nav(); }, [] { return nullptr; });
        m_delegate->services().serverViews = &*m_settings;
    }

    // Saves a screenshot of the window when PELLAM_SCREENSHOT_DIR names a folder.
    void snapshot(const char* name) {
        const QString dir = qEnvironmentVariable("PELLAM_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(50);  // lets the layouts settle
        m_delegate->window()->grab().save(QDir(dir).filePath(QLatin1String(name) + ".png"));
    }

    StandInServerViews m_views;
    // The settings screens' services outlive the window, whose screens use them until it goes.
    ServerViewServices m_settingsServices;
    std::optional<ServerViewOpener> m_settings;
    std::unique_ptr<rendezvous::JingleManager> m_jm;
    std::unique_ptr<QuendelAppDelegate> m_delegate;
};

TEST_F(AppWalkTest, AddOpenAndDeleteAComputerOnTheManualTab) {
    m_store->setSelectedServerTab(ServerListController::ManualTab);
    m_delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->window()));
    EXPECT_EQ(ServerListController::ManualTab, slc().selectedIndex());
    platform::NavigationStack& nav = *slc().nav();
    EXPECT_EQ("Computers", nav.shownTitle());
    EXPECT_FALSE(view(ServerListController::ManualTab).segmentButton(0)->isVisible());
    EXPECT_EQ(0, view(ServerListController::ManualTab).shownRowCount(0));

    // "+": the settings of a new record, behind "Cancel".
    QTest::mouseClick(nav.rightButton(), Qt::LeftButton);
    ASSERT_EQ(1u, m_views.requests.size());
    EXPECT_EQ(2, nav.count());
    EXPECT_EQ("New Server", nav.shownTitle());
    EXPECT_EQ("Cancel", nav.backButtonTitle());
    // The settings screen names and saves the record, then goes back.
    std::shared_ptr<ServerInfo> added = m_views.requests[0].server;
    added->setName(QStringLiteral("Office"));
    added->setAddress(QStringLiteral("10.0.0.7"));
    ASSERT_TRUE(m_store->saveServer(added));
    nav.pop();
    QCoreApplication::processEvents();

    ServerTabView& manual = view(ServerListController::ManualTab);
    ASSERT_EQ(1, manual.shownRowCount(0));
    EXPECT_EQ("Office", manual.shownText({0, 0}));
    snapshot("manual");

    // Its settings button opens it, with the tab's title on the back button.
    manual.tapAccessory({0, 0});
    ASSERT_EQ(2u, m_views.requests.size());
    EXPECT_EQ(added, m_views.requests[1].server);
    EXPECT_EQ("Manual", nav.backButtonTitle());
    nav.pop();
    QCoreApplication::processEvents();

    // A tap on the row connects it.
    QWidget* row = manual.rowWidget({0, 0});
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, row->height() / 2));
    EXPECT_EQ(std::vector<std::string>{"connectSoon Office"}, takeCalls());

    // A swipe to the left shows "Delete"; it deletes the computer.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(row->width() - 20, row->height() / 2));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(row->width() - 120, row->height() / 2));
    QAbstractButton* remove = manual.deleteButton({0, 0});
    ASSERT_TRUE(remove);
    ASSERT_TRUE(remove->isVisible());
    QTest::mouseClick(remove, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(0, manual.shownRowCount(0));
    EXPECT_TRUE(m_store->manualServerList().empty());
}

TEST_F(AppWalkTest, TabsFilterAndOptions) {
    m_store->setSelectedServerTab(ServerListController::DiscoveredTab);
    m_store->setOnlyShowReachable(false);
    m_store->setDoBonjourDiscovery(true);
    auto den = makeServer("Den", ServerTypeBonjour, "den");
    den->setIsOnline(true);
    auto attic = makeServer("Attic", ServerTypeBonjour, "attic");
    attic->setIsOnline(true);
    auto studio = makeServer("Studio", ServerTypeCompanion, "studio");
    studio->setIsOnline(true);
    m_store->serversDiscovered({den, attic, studio});
    m_store->saveServer(m_store->discoveredBonjourServerList().at(1));  // Den
    auto cloud = makeServer("Cloud Desk", ServerTypeJingle);
    cloud->setXmppJid(QStringLiteral("desk@chat.example/srv_rdp"));
    cloud->setIsOnline(true);
    m_store->updateOrAddJingleServer(cloud, true);
    auto far = makeServer("Far Away", ServerTypeJingle);
    far->setXmppJid(QStringLiteral("far@chat.example/srv_rdp"));
    m_store->updateOrAddJingleServer(far, false);
    m_store->saveServer(makeServer("Office", ServerTypeManual));
    m_store->saveServer(makeServer("Lab", ServerTypeManual));

    m_delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->window()));
    ServerTabView& discovered = view(ServerListController::DiscoveredTab);
    ASSERT_EQ(2, discovered.shownSectionCount());
    EXPECT_EQ("Den", discovered.shownText({0, 0}));
    EXPECT_EQ("Discovered Servers", discovered.shownHeader(1));
    EXPECT_EQ(2, discovered.shownRowCount(1));
    snapshot("discovered");

    // A computer found while the tab is on screen appears as a row of its own.
    auto garage = makeServer("Garage", ServerTypeBonjour, "garage");
    garage->setIsOnline(true);
    m_store->serversDiscovered({den, attic, studio, garage});
    EXPECT_EQ(3, discovered.shownRowCount(1));
    EXPECT_EQ("Garage", discovered.shownText({1, 1}));

    QTest::mouseClick(slc().tabButton(ServerListController::InternetTab), Qt::LeftButton);
    EXPECT_EQ(ServerListController::InternetTab, m_store->selectedServerTab());
    ServerTabView& internet = view(ServerListController::InternetTab);
    EXPECT_EQ(2, internet.shownRowCount(0));
    snapshot("internet");
    QTest::mouseClick(internet.segmentButton(ServerTab::SegmentOnline), Qt::LeftButton);
    EXPECT_EQ(1, internet.shownRowCount(0));
    EXPECT_EQ("Cloud Desk", internet.shownText({0, 0}));
    EXPECT_TRUE(m_store->onlyShowReachable());

    QTest::mouseClick(slc().tabButton(ServerListController::ManualTab), Qt::LeftButton);
    EXPECT_EQ(2, view(ServerListController::ManualTab).shownRowCount(0));
    snapshot("manual-list");

    QTest::mouseClick(slc().tabButton(ServerListController::InternetTab), Qt::LeftButton);
    QTest::mouseClick(internet.optionsButton(), Qt::LeftButton);
    platform::NavigationStack& nav = *slc().nav();
    ASSERT_EQ(2, nav.count());
    EXPECT_EQ("Options", nav.shownTitle());
    EXPECT_EQ("About", nav.rightButton()->text());
    EXPECT_TRUE(slc().isTabBarHidden());
    snapshot("options");
    auto* options = dynamic_cast<OptionsListView*>(nav.topScreen());
    ASSERT_TRUE(options);
    options->table()->setSwitch({0, 0}, false);
    EXPECT_FALSE(m_store->doBonjourDiscovery());
    QTest::mouseClick(nav.rightButton(), Qt::LeftButton);
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    snapshot("about");
    platform::Alert::visibleAlerts().at(0)->answer(0);
    QTest::mouseClick(nav.backButton(), Qt::LeftButton);
    EXPECT_FALSE(slc().isTabBarHidden());
}

TEST_F(AppWalkTest, LaunchUrlWhileRunningActsOnTheTabOnScreen) {
    m_store->saveServer(makeServer("Office", ServerTypeManual));
    m_delegate->handleOpenURL(QUrl(QStringLiteral("pellam://ignored?name=office")));
    m_delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->window()));
    EXPECT_EQ(std::vector<std::string>{"connectNow Office"}, takeCalls())
        << "the URL given at start is acted on when the first tab appears";

    m_delegate->handleOpenURL(QUrl(QStringLiteral("pellam://10.9.9.9?name=New%20Lab")));
    EXPECT_TRUE(takeCalls().empty());
    ASSERT_EQ(1u, m_views.requests.size());
    EXPECT_EQ("New Lab", m_views.requests[0].server->name());
    EXPECT_TRUE(m_delegate->launchURL().isEmpty());
}

// Launch URLs that come one after another while the settings of an unsaved record are open take
// their place, with what was pushed above them, instead of piling up: one step back reaches the
// list. The settings of a saved computer stay beneath a URL's screen; a URL that names a saved
// computer connects it and leaves the screens as they are.
TEST_F(AppWalkTest, LaunchUrlsTakeThePlaceOfAnUnsavedRecordsSettings) {
    useSettingsScreens();
    m_store->saveServer(makeServer("Office", ServerTypeManual));
    m_store->setSelectedServerTab(ServerListController::ManualTab);
    m_delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->window()));
    platform::NavigationStack& nav = *slc().nav();
    const auto shownRecord = [&] {
        auto* screen = dynamic_cast<ServerViewScreen*>(nav.topScreen());
        return screen ? screen->logic().server() : nullptr;
    };

    // "+", then the new record's Address screen; a URL arrives, then two more.
    QTest::mouseClick(nav.rightButton(), Qt::LeftButton);
    ASSERT_EQ("New Server", nav.shownTitle());
    dynamic_cast<ServerViewScreen*>(nav.topScreen())->table().tapRow({0, 1});
    ASSERT_EQ(3, nav.count());
    for (const char* name : {"Lab", "Lab 2", "Lab 3"}) {
        m_delegate->handleOpenURL(QUrl(QStringLiteral("pellam://10.9.9.9?name=") + name));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(2, nav.count()) << name;
        ASSERT_TRUE(shownRecord());
        EXPECT_EQ(name, shownRecord()->name());
        EXPECT_FALSE(m_store->knowsAboutServer(*shownRecord()));
        EXPECT_EQ("Cancel", nav.backButtonTitle());
    }
    EXPECT_EQ(1u, m_store->manualServerList().size()) << "nothing was saved";
    QTest::keyClick(nav.topScreen(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(1, nav.count()) << "one step back reaches the list";

    // A saved computer's settings are not replaced: the URL's screen goes on top of them, and
    // the next URL takes the place of that one only.
    view(ServerListController::ManualTab).tapAccessory({0, 0});
    ASSERT_EQ("Office", nav.shownTitle());
    for (const char* name : {"Lab", "Lab 2"}) {
        m_delegate->handleOpenURL(QUrl(QStringLiteral("pellam://10.9.9.9?name=") + name));
        EXPECT_EQ(3, nav.count()) << name;
        EXPECT_EQ(name, shownRecord()->name());
    }

    // A URL that names a saved computer connects it; the unsaved screen stays as it was.
    m_delegate->handleOpenURL(QUrl(QStringLiteral("pellam://ignored?name=office")));
    EXPECT_EQ(std::vector<std::string>{"connectNow Office"}, takeCalls());
    EXPECT_EQ(3, nav.count());
    EXPECT_EQ("Lab 2", shownRecord()->name());
}

// A URL over a New Server screen the user has typed into asks before it takes its place:
// "Keep Editing" keeps what was typed, "Replace" opens the URL's computer instead. A URL the
// program cannot take (an impossible port) changes nothing on screen and says why.
TEST_F(AppWalkTest, ALaunchUrlAsksBeforeItReplacesTypedSettings) {
    useSettingsScreens();
    m_store->setSelectedServerTab(ServerListController::ManualTab);
    m_delegate->applicationDidFinishLaunching();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_delegate->window()));
    platform::NavigationStack& nav = *slc().nav();
    QTest::mouseClick(nav.rightButton(), Qt::LeftButton);
    auto* typedInto = dynamic_cast<ServerViewScreen*>(nav.topScreen());
    ASSERT_NE(nullptr, typedInto);
    typedInto->table().editText({0, 0}, QStringLiteral("My Desk"));

    m_delegate->openLaunchUrl(QStringLiteral("pellam://10.9.9.9:99999?name=Lab"));
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    EXPECT_EQ("Link Not Used", platform::Alert::visibleAlerts()[0]->spec().title.toStdString());
    EXPECT_EQ("The link cannot be used: the port \"99999\" is not a port (a whole number from 1 "
              "to 65535).",
              platform::Alert::visibleAlerts()[0]->spec().message.toStdString());
    platform::Alert::visibleAlerts()[0]->answer(0);
    EXPECT_EQ(typedInto, nav.topScreen()) << "a refused URL changes nothing";

    const QString lab = QStringLiteral("pellam://10.9.9.9?name=Lab");
    m_delegate->openLaunchUrl(lab);
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    platform::Alert& question = *platform::Alert::visibleAlerts()[0];
    EXPECT_EQ("Replace New Computer?", question.spec().title.toStdString());
    EXPECT_TRUE(question.spec().message.contains(QStringLiteral("Lab")));
    question.answer(0);  // "Keep Editing"
    EXPECT_EQ(typedInto, nav.topScreen());

    m_delegate->openLaunchUrl(lab);
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    platform::Alert::visibleAlerts()[0]->answer(1);  // "Replace"
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(2, nav.count());
    auto* replaced = dynamic_cast<ServerViewScreen*>(nav.topScreen());
    ASSERT_NE(nullptr, replaced);
    EXPECT_EQ("Lab", replaced->logic().server()->name());

    // Untouched, it is replaced at once, as before.
    m_delegate->openLaunchUrl(QStringLiteral("pellam://10.9.9.9?name=Lab%202"));
    EXPECT_TRUE(platform::Alert::visibleAlerts().isEmpty());
    EXPECT_EQ("Lab 2", dynamic_cast<ServerViewScreen*>(nav.topScreen())->logic().server()->name());
}

// Two computers whose long names differ only at the end look different on a narrow phone: in the
// list, in their settings' title and in the Name field, which show both ends of a name that does
// not fit.
TEST_F(AppWalkTest, LongNamesThatDifferOnlyAtTheEndLookDifferent) {
    const QString names[] = {
        QStringLiteral("Accounting department workstation on the second floor, desk 12"),
        QStringLiteral("Accounting department workstation on the second floor, desk 14")};
    useSettingsScreens();
    for (const QString& name : names) m_store->saveServer(makeServer(name, ServerTypeManual));
    m_store->setSelectedServerTab(ServerListController::ManualTab);
    m_delegate->applicationDidFinishLaunching();
    QWidget* window = m_delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    window->resize(320, 568);
    platform::NavigationStack& nav = *slc().nav();
    ServerTabView& manual = view(ServerListController::ManualTab);
    ASSERT_EQ(2, manual.shownRowCount(0));
    const auto* firstRow = manual.rowWidget({0, 0});
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstRow->width() <= 320; }))
        << firstRow->width() << " " << window->width();

    // Each place shows a text cut short, and the two computers' texts differ.
    const auto expectDifferent = [](const char* where, const QString(&shown)[2]) {
        for (const QString& text : shown)
            EXPECT_TRUE(text.contains(u'\u2026')) << where << ": " << text.toStdString();
        EXPECT_NE(shown[0], shown[1]) << where;
        EXPECT_TRUE(shown[0].endsWith(QStringLiteral("12")) &&
                    shown[1].endsWith(QStringLiteral("14")))
            << where << ": " << shown[0].toStdString() << " / " << shown[1].toStdString();
    };
    QString rows[2], titles[2], fields[2];
    for (int i = 0; i < 2; ++i) {
        QWidget* row = manual.rowWidget({0, i});
        rows[i] = row->findChild<platform::ElidedLabel*>(QStringLiteral("serverName"))->text();
        manual.tapAccessory({0, i});
        QCoreApplication::processEvents();
        titles[i] = nav.findChild<platform::ElidedLabel*>()->text();
        auto& screen = *dynamic_cast<ServerViewScreen*>(nav.topScreen());
        fields[i] =
            screen.table().rowWidget({0, 0})->findChild<platform::ElidedLineEdit*>()->shownText();
        nav.pop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    expectDifferent("list", rows);
    expectDifferent("title", titles);
    expectDifferent("Name field", fields);

    // Being edited, the field is a plain one again: the whole name is there to change.
    manual.tapAccessory({0, 0});
    auto& screen = *dynamic_cast<ServerViewScreen*>(nav.topScreen());
    auto* field = screen.table().rowWidget({0, 0})->findChild<platform::ElidedLineEdit*>();
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    EXPECT_EQ(names[0], field->shownText());
    EXPECT_EQ(names[0], field->text());
}

// A keyboard finds the list at once: the first computer has the focus, the arrows walk the rows,
// Enter taps the one in focus (a known computer connects), and the focus comes back to it from its
// settings and after the list is shown again.
TEST_F(AppWalkTest, TheListTakesTheKeyboardAndEnterConnects) {
    m_store->setSelectedServerTab(ServerListController::ManualTab);
    m_store->saveServer(makeServer("Office", ServerTypeManual));
    m_store->saveServer(makeServer("Lab", ServerTypeManual));
    m_store->saveServer(makeServer("Den", ServerTypeManual));
    m_delegate->applicationDidFinishLaunching();
    QWidget* window = m_delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    ServerTabView& manual = view(ServerListController::ManualTab);
    ASSERT_EQ(3, manual.shownRowCount(0));
    EXPECT_EQ(manual.rowWidget({0, 0}), window->focusWidget());

    QTest::keyClick(window->focusWidget(), Qt::Key_Down);
    QTest::keyClick(window->focusWidget(), Qt::Key_Down);
    QTest::keyClick(window->focusWidget(), Qt::Key_Down);  // the last row stays
    QTest::keyClick(window->focusWidget(), Qt::Key_Up);
    ASSERT_EQ(manual.rowWidget({0, 1}), window->focusWidget());
    const QString second = manual.shownText({0, 1});
    QTest::keyClick(window->focusWidget(), Qt::Key_Return);
    EXPECT_EQ(std::vector<std::string>{"connectSoon " + second.toStdString()}, takeCalls());
    QTest::keyClick(window->focusWidget(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(std::vector<std::string>{"connectSoon " + second.toStdString()}, takeCalls());

    // Its settings, then back with Escape: the row has the focus again.
    manual.tapAccessory({0, 1});
    platform::NavigationStack& nav = *slc().nav();
    ASSERT_EQ(2, nav.count());
    QTest::keyClick(window, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(1, nav.count());
    EXPECT_EQ(manual.rowWidget({0, 1}), window->focusWidget());

    // Another tab and back: the list takes the focus again.
    QTest::mouseClick(slc().tabButton(ServerListController::InternetTab), Qt::LeftButton);
    QTest::mouseClick(slc().tabButton(ServerListController::ManualTab), Qt::LeftButton);
    EXPECT_EQ(manual.rowWidget({0, 1}), window->focusWidget());
}

// On a phone the list scrolls by finger, as a phone's table does; a tap on a row still connects
// its computer and a swipe to the left still offers "Delete".
TEST_F(AppWalkTest, AFingerScrollsTheListAndStillTapsAndSwipes) {
    m_store->setSelectedServerTab(ServerListController::ManualTab);
    for (int i = 0; i < 30; ++i)
        m_store->saveServer(makeServer(
            QStringLiteral("Computer %1").arg(i, 2, 10, QLatin1Char('0')), ServerTypeManual));
    m_delegate->applicationDidFinishLaunching();
    QWidget* window = m_delegate->window();
    window->showNormal();
    window->resize(320, 568);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(50);  // lets the layouts settle
    ServerTabView& manual = view(ServerListController::ManualTab);
    auto* list = manual.findChild<QScrollArea*>(QStringLiteral("serverList"));
    ASSERT_TRUE(list);
    QScrollBar* bar = list->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto settle = [&] {
        return QTest::qWaitFor(
            [&] { return QScroller::scroller(list->viewport())->state() == QScroller::Inactive; },
            5000);
    };
    const auto centreOf = [&](platform::IndexPath path) {
        QWidget* row = manual.rowWidget(path);
        return row->mapTo(window, QPoint(row->width() / 3, row->height() / 2));
    };

    test::stroke(window, centreOf({0, 5}), QPoint(0, -200), 8);
    EXPECT_TRUE(QTest::qWaitFor([&] { return bar->value() > 100; }, 3000)) << bar->value();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(takeCalls().empty()) << "a scroll connects nothing";
    for (int r = 0; r < manual.shownRowCount(0); ++r)
        EXPECT_FALSE(manual.deleteButton({0, r})->isVisible()) << "nor swipes";

    const platform::IndexPath seen{0, 8};
    ASSERT_TRUE(window->rect().contains(centreOf(seen)));
    test::stroke(window, centreOf(seen), QPoint(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !m_calls.empty(); }, 3000));
    EXPECT_EQ(std::vector<std::string>{"connectSoon " + manual.shownText(seen).toStdString()},
              takeCalls());

    test::stroke(window, centreOf(seen), QPoint(-120, 0), 6);
    ASSERT_TRUE(settle());
    EXPECT_TRUE(manual.deleteButton(seen)->isVisible());
    EXPECT_TRUE(takeCalls().empty());
    const int before = manual.shownRowCount(0);
    QAbstractButton* remove = manual.deleteButton(seen);
    test::stroke(window, remove->mapTo(window, remove->rect().center()), QPoint(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return manual.shownRowCount(0) == before - 1; }, 3000));
}

// The window opens whole on the screen; the offscreen screen (800 x 600) is lower than 900
// pixels, so the window fills its free area.
TEST_F(AppWalkTest, TheWindowOpensWholeOnTheScreen) {
    m_delegate->applicationDidFinishLaunching();
    QWidget* window = m_delegate->window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect available = window->screen()->availableGeometry();
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(available, window->frameGeometry());
}

}  // namespace
}  // namespace pellam::test
