// Every screen of the program, reached in the program's own window as a user reaches it, at a small
// phone's size (320 x 568), a common Linux phone's (360 x 720), a larger phone's (480 x 854) and a
// laptop's (1280 x 800), with a computer whose name has 60 characters and whose address 45: the
// three lists (a row swiped to show "Delete", the discovered section), the Internet tab signed out,
// signing in, signed in and signing out, the privacy text, the options with their alert, every
// settings screen of the long-named computer and of a new one, the delete sheet, and the session
// connecting, with its toolbar, modifier bar, keyboard box (echo and compose), every page of the
// remote panel, its settings; and every alert and sheet the program shows (the settings' refusals,
// the sign-in failures, the session's errors and questions, the notices). On each, the window:
// - asks for no more than 320 pixels of width and keeps the width it was given;
// - shows every control whole inside the window: nothing runs off an edge or is cut by what holds
//   it (a list scrolls only down), a text that is too long for its line is elided, never cut, and
//   a text that wraps has the height of all its lines;
// - gives every control a finger taps at least 44 x 44 pixels that answer it, covered by nothing;
// every alert is drawn inside the program's window (no window of its own) and lies whole in it and
// on the screen with its buttons, its texts whole in the part that scrolls; and every settings
// screen keeps its touch-sized style (rows a finger high, switches drawn as switches, one type
// size for each kind of text). On Wayland the window has a title bar where the desktop needs one
// (a compositor that draws none) and none under a phone's shell. Deleting the long-named computer
// leaves the window as it was. With PELLAM_SCREENSHOT_DIR set, each screen is saved there as
// NAME-WIDTHxHEIGHT.png (scripts/screenshots runs this).
//
// Under the offscreen platform the window is given each size in turn. On a real display (the
// app_screens_walk_x* tests run it on Xvfb, tests/peers/xdisplay.sh, and app_screens_walk_weston*
// under weston, tests/peers/weston.sh) it has the one size that the screen and its window manager
// give it, and the pictures are of the whole screen as the server shows it.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolButton>

#include "app/SessionWiring.h"
#include "core/ProgramConfig.h"
#include "core/bytes/FrameBuffer.h"
#include "core/net/TCPConnection.h"
#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "core/session/FirstRunNotice.h"
#include "core/ssh/SSHTunnel.h"
#include "core/store/ProductWebsite.h"
#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/system/RunningShell.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "rdp/RDPConsumer.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/xmpp/SignInFailure.h"
#include "screen/controls/RemoteHandler.h"
#include "screen/controls/RemotePanelView.h"
#include "screen/controls/ToolbarView.h"
#include "screen/controls/TypingView.h"
#include "screen/input/KeyboardHandler.h"
#include "screen/session/SessionAlerts.h"
#include "screen/session/SessionSettingsViews.h"
#include "screen/session/VNCView.h"
#include "screen/session/VNCViewHost.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/settings/ServerViewGenericDetailController.h"
#include "shell/settings/ServerViewOpener.h"
#include "shell/settings/ServerViewScreen.h"
#include "shell/settings/ServerViewServices.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/JingleServerTabView.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"
#include "support/TestSupport.h"
#include "support/VisibleWindows.h"

namespace pellam::test {
namespace {

using platform::IndexPath;

constexpr int kFinger = 44;       // the smallest touch target, in pixels
constexpr int kPhoneWidth = 320;  // the narrowest window every screen fits
const QSize kSizes[] = {{320, 568}, {360, 720}, {480, 854}, {1280, 800}};

const QString kLongName =
    QStringLiteral("Reception desk computer in the second-floor meeting room, 2B");
const QString kLongAddress = QStringLiteral("reception-pc.second-floor.branch1.example.com");

void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::qWait(30);  // lets the layouts settle
}

QString describe(const QWidget* widget) {
    QString text;
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
        text = button->text();
    else if (const auto* label = qobject_cast<const QLabel*>(widget))
        text = label->text();
    return QStringLiteral("%1 %2 \"%3\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName(),
             text.left(40));
}

// What a press at a point of a button reaches: QAbstractButton::hitButton is protected; a member
// pointer taken through a class that makes it public calls the button's own override.
struct HitProbe : QAbstractButton {
    using QAbstractButton::hitButton;
};
bool buttonAnswersAt(const QAbstractButton* button, QPoint local) {
    bool (QAbstractButton::*hit)(const QPoint&) const = &HitProbe::hitButton;
    return (button->*hit)(local);
}

bool isScrollViewport(const QWidget* widget) {
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    return area && area->viewport() == widget;
}

bool isControl(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget);
}

// A scroll bar is left out: it is the mouse's way to scroll, beside the finger's.
bool isTappable(const QWidget* widget) {
    return qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QLineEdit*>(widget) ||
           (qobject_cast<const QAbstractSlider*>(widget) &&
            !qobject_cast<const QScrollBar*>(widget));
}

// The part of a widget that is shown, in its window's coordinates; empty when it is scrolled out
// of sight. Fails the test where something cuts the widget other than a list scrolling down.
QRect shownPart(const QWidget* widget) {
    const QWidget* window = widget->window();
    const QRect whole(widget->mapTo(window, QPoint(0, 0)), widget->size());
    QRect shown = whole;
    for (const QWidget* holder = widget->parentWidget(); holder;
         holder = holder->isWindow() ? nullptr : holder->parentWidget()) {
        const QRect area(holder->mapTo(window, QPoint(0, 0)), holder->size());
        if (isScrollViewport(holder)) {
            shown &= area;
            if (shown.isEmpty())
                return {};
            EXPECT_TRUE(shown.left() == whole.left() && shown.right() == whole.right())
                << describe(widget).toStdString() << " is cut at the side of a scrolled list";
            continue;
        }
        EXPECT_TRUE(area.contains(shown))
            << describe(widget).toStdString() << " at " << shown.x() << "," << shown.y() << " "
            << shown.width() << "x" << shown.height() << " runs out of "
            << describe(holder).toStdString() << " at " << area.x() << "," << area.y() << " "
            << area.width() << "x" << area.height();
        shown &= area;
    }
    return shown;
}

// A text shown whole or elided, not cut by the label's edges: a line as wide as its text and as
// tall as a line, a wrapped text as tall as all its lines at the label's width.
void expectTextFits(const QLabel* label) {
    if (label->text().isEmpty())
        return;
    if (label->wordWrap()) {
        EXPECT_GE(label->height(), label->heightForWidth(label->width()))
            << describe(label).toStdString() << " (" << label->width() << "x" << label->height()
            << ") is cut: its lines need " << label->heightForWidth(label->width());
        return;
    }
    EXPECT_GE(label->contentsRect().height(), label->fontMetrics().height())
        << describe(label).toStdString() << " is cut at the top or bottom";
    if (label->textFormat() == Qt::RichText)
        return;
    const int needed = label->fontMetrics().horizontalAdvance(label->text());
    EXPECT_LE(needed, label->contentsRect().width())
        << describe(label).toStdString() << " is cut instead of elided";
}

bool onRealScreen() {
    return QGuiApplication::platformName() != QLatin1String("offscreen");
}

QString describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// At least 44 x 44 pixels around the control's middle answer it, and nothing covers them.
void expectFingerSized(QWidget* control) {
    QWidget* window = control->window();
    const QPoint middle(control->width() / 2, control->height() / 2);
    const int half = kFinger / 2;
    const QPoint corners[] = {middle + QPoint(-half, -half), middle + QPoint(half - 1, -half),
                              middle + QPoint(-half, half - 1),
                              middle + QPoint(half - 1, half - 1)};
    // Under an overlay (the sign-in status) a control is not shown, and not tapped.
    QWidget* atMiddle = window->childAt(control->mapTo(window, middle));
    if (atMiddle && atMiddle != control && !control->isAncestorOf(atMiddle))
        return;
    for (const QPoint local : corners) {
        bool answers = control->rect().contains(local);
        if (const auto* button = qobject_cast<const QAbstractButton*>(control))
            answers = answers && buttonAnswersAt(button, local);
        QWidget* met = window->childAt(control->mapTo(window, local));
        EXPECT_TRUE(answers && met && (met == control || control->isAncestorOf(met)))
            << describe(control).toStdString() << " (" << control->width() << "x"
            << control->height() << ") does not answer a finger at " << local.x() << ","
            << local.y() << (met && met != control ? ": " + describe(met).toStdString() : "");
    }
}

// The checks of every screen, on one window (the program's, or an alert over it).
void checkWindow(QWidget* window) {
    EXPECT_LE(window->minimumSizeHint().width(), kPhoneWidth) << "the window asks for more width";
    EXPECT_LE(window->minimumWidth(), kPhoneWidth) << "the window asks for more width";
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible() || !isControl(widget) || widget->window() != window)
            continue;
        if (shownPart(widget).isEmpty())
            continue;
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            expectTextFits(label);
        if (const auto* button = qobject_cast<const QAbstractButton*>(widget);
            button && !button->text().isEmpty() && button->minimumSizeHint().isValid()) {
            EXPECT_GE(button->width(), button->minimumSizeHint().width())
                << describe(button).toStdString() << " is squeezed";
        }
        if (isTappable(widget))
            expectFingerSized(widget);
    }
}

// An alert is drawn in the program's window and lies whole in it and on the screen, and so does
// each of its buttons; its title and message have the height of all their lines in the part of
// the alert that scrolls, which scrolls only when the alert takes the whole height it has in the
// window.
void checkAlert(platform::Alert* alert, QWidget* window) {
    EXPECT_EQ(window, alert->window()) << "the alert is a window of its own";
    EXPECT_EQ(window, alert->hostWindow());
    const QRect inWindow(alert->mapTo(window, QPoint(0, 0)), alert->size());
    EXPECT_TRUE(window->rect().contains(inWindow))
        << "the alert at " << describe(inWindow).toStdString() << " runs out of the window "
        << describe(window->rect()).toStdString();
    // Offscreen, the window is given sizes that the platform's pretended screen need not hold.
    const QRect screen = window->screen()->geometry();
    const QRect onScreen(alert->mapToGlobal(QPoint(0, 0)), alert->size());
    EXPECT_TRUE(!onRealScreen() || screen.contains(onScreen))
        << "the alert at " << describe(onScreen).toStdString() << " runs off the screen "
        << describe(screen).toStdString();
    for (int i = 0; QPushButton* button = alert->button(i); ++i) {
        const QRect shown(button->mapTo(window, QPoint(0, 0)), button->size());
        EXPECT_TRUE(button->isVisible() && inWindow.contains(shown))
            << describe(button).toStdString() << " at " << describe(shown).toStdString()
            << " is not whole in the alert at " << describe(inWindow).toStdString();
    }
    const QWidget* texts = alert->textArea()->widget();
    if (alert->textArea()->isVisible()) {
        EXPECT_GE(texts->height(), texts->heightForWidth(texts->width())) << "the texts are cut";
    }
    if (alert->textArea()->verticalScrollBar()->maximum() > 0) {
        const int room = window->height() - 2 * platform::Alert::kMargin;
        EXPECT_GE(alert->height(), room) << "the texts scroll in an alert that could be taller";
    }
}

// The program's title bar on Wayland, where Qt draws it: none under a phone's shell, one on a
// desktop whose compositor draws none (weston), so that the window can be moved and closed.
void checkTitleBar(const QWidget* window) {
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    const QMargins frame = window->windowHandle()->frameMargins();
    if (platform::RunningShell::current().wantsUndecoratedWindows())
        EXPECT_EQ(QMargins(), frame) << "a title bar under a phone's shell";
    else
        EXPECT_GT(frame.top(), 0) << "no title bar on a desktop that draws none";
}

class ScreensWalkTest : public ::testing::Test {
protected:
    ScreensWalkTest() { setenv("PELLAM_CONFIG_DIR", m_config.path().c_str(), 1); }
    ~ScreensWalkTest() override {
        if (m_delegate)
            m_delegate->applicationWillTerminate();
    }

    static std::shared_ptr<ServerInfo> reception() {
        auto reception = manualComputer(kLongName, kLongAddress);
        reception->setUsername(QStringLiteral("alice"));
        reception->setIsRdpAudioOn(true);
        reception->setRdpAudioPrefs(0);
        return reception;
    }

    void launch() {
        // The store is the process's own, made once from the first test's folder: a test that
        // deleted the computer leaves it to be saved again.
        ServerManager& store = ServerManager::sharedManager();
        if (store.manualServerList().empty())
            store.saveServer(reception());
        m_delegate = std::make_unique<QuendelAppDelegate>();
        m_wiring = std::make_unique<SessionWiring>(*m_delegate);
        ConnectionManager::sharedManager();
        m_delegate->applicationDidFinishLaunching();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
    }
    QWidget* window() const { return m_delegate->window(); }
    ServerListController& slc() const { return *m_delegate->slc(); }
    ServerTabView& tabView(int tab) const { return *slc().tabView(tab); }
    platform::NavigationStack& nav() { return *slc().nav(); }
    platform::GroupedTable& table() {
        return dynamic_cast<ServerViewScreen*>(nav().topScreen())->table();
    }
    // The sizes the window is tried at: each of kSizes offscreen, the one it has on a real screen.
    std::vector<QSize> sizes() const {
        if (onRealScreen())
            return {window()->size()};
        return {std::begin(kSizes), std::end(kSizes)};
    }
    void resize(QSize size) {
        m_size = size;
        if (!onRealScreen())
            window()->resize(size);
        settle();
    }
    void open(IndexPath path) {
        table().tapRow(path);
        settle();
    }
    void back() {
        nav().backButton()->click();
        settle();
    }

    // Checks the window as it is now, then keeps its picture when asked to.
    void screen(const QString& name) {
        settle();
        SCOPED_TRACE(QStringLiteral("%1 at %2x%3")
                         .arg(name)
                         .arg(m_size.width())
                         .arg(m_size.height())
                         .toStdString());
        EXPECT_EQ(m_size, window()->size()) << "the window keeps the size it was given";
        EXPECT_EQ(std::vector<QWidget*>{window()}, visibleTopLevelWindows())
            << "one window, and only one";
        checkWindow(window());
        checkTitleBar(window());
        for (platform::Alert* alert : platform::Alert::visibleAlerts()) checkAlert(alert, window());
        checkSettingsStyle();
        save(name);
    }
    // Checks the one alert that is up, then answers it with its cancel button (else its first).
    void alertScreen(const QString& name) {
        const QList<platform::Alert*> shown = platform::Alert::visibleAlerts();
        EXPECT_EQ(1, shown.size()) << name.toStdString();
        if (!shown.isEmpty())
            screen(QStringLiteral("alert-") + name);
        for (platform::Alert* alert : shown)
            alert->answer(std::max(0, alert->spec().cancelButtonIndex));
        settle();
    }
    // The window as drawn (its alerts in it), offscreen; the whole screen as the display server
    // shows it, on a real one: the X server's, or the picture PELLAM_SCREEN_SHOT_COMMAND takes
    // into the file named after it.
    void save(const QString& name) {
        if (m_folder.isEmpty())
            return;
        const QString file = QDir(m_folder).filePath(
            QStringLiteral("%1-%2x%3.png").arg(name).arg(m_size.width()).arg(m_size.height()));
        // What the checks saw reaches the display server now, not at the next turn of the loop.
        window()->repaint();
        if (const QString shot = qEnvironmentVariable("PELLAM_SCREEN_SHOT_COMMAND");
            !shot.isEmpty()) {
            EXPECT_EQ(0, runCommand({"sh", "-c", shot.toStdString() + " \"$1\"", "sh",
                                     file.toStdString()}));
            return;
        }
        if (onRealScreen()) {
            window()->screen()->grabWindow(0).save(file);
            return;
        }
        window()->grab().save(file);
    }

    // The settings screens' touch-sized style: every row of the table on top a finger high, every
    // switch drawn as a switch; the type size of each kind of text is collected across screens and
    // sizes.
    void checkSettingsStyle() {
        if (!slc().isVisible())
            return;
        auto* table = nav().topScreen()->findChild<platform::GroupedTable*>();
        if (!table || !table->isVisible())
            return;
        for (int s = 0; s < static_cast<int>(table->sections().size()); ++s) {
            for (int r = 0; r < static_cast<int>(table->sections()[s].rows.size()); ++r) {
                EXPECT_GE(table->rowWidget({s, r})->height(), kFinger)
                    << table->row({s, r})->text.toStdString();
            }
        }
        for (QCheckBox* toggle : table->findChildren<QCheckBox*>()) {
            QStyleOptionButton option;
            option.initFrom(toggle);
            EXPECT_EQ(QSize(51, 31),
                      toggle->style()
                          ->subElementRect(QStyle::SE_CheckBoxIndicator, &option, toggle)
                          .size())
                << "a switch, not a check box";
        }
        if (!dynamic_cast<ServerViewScreen*>(nav().topScreen()))
            return;
        for (QWidget* text : table->findChildren<QWidget*>()) {
            if (qobject_cast<QLabel*>(text) || qobject_cast<QLineEdit*>(text) ||
                qobject_cast<QPushButton*>(text))
                m_typeSizes[text->objectName()].insert(QFontInfo(text->font()).pixelSize());
        }
    }

    // With the product's web site set, the screens and alerts that name it or offer it show it
    // too, with their longest texts.
    ProgramConfig m_config{{reception()},
                           ServerListController::ManualTab,
                           [](platform::Defaults& defaults, ServerManager&) {
                               defaults.setObject(
                                   QString::fromLatin1(ProductWebsite::kDefaultsKey),
                                   QStringLiteral("https://support.pellam-remote-desktop.example"));
                           }};
    QString m_folder = qEnvironmentVariable("PELLAM_SCREENSHOT_DIR");
    std::unique_ptr<QuendelAppDelegate> m_delegate;
    std::unique_ptr<SessionWiring> m_wiring;
    std::map<QString, std::set<int>> m_typeSizes;
    QSize m_size;
};

TEST_F(ScreensWalkTest, EverySettingsScreen) {
    ASSERT_EQ(60, kLongName.size());
    ASSERT_EQ(45, kLongAddress.size());
    launch();
    ServerTabView& manual = tabView(ServerListController::ManualTab);
    for (const QSize size : sizes()) {
        resize(size);
        manual.tapAccessory({0, 0});
        screen(QStringLiteral("server"));
        open({0, 1});
        screen(QStringLiteral("address"));
        open({1, 0});
        table().setSwitch({0, 0}, true);
        screen(QStringLiteral("ssh-proxy"));
        table().setSwitch({0, 0}, false);
        back();
        back();
        open({0, 2});
        screen(QStringLiteral("identity"));
        back();
        open({1, 0});
        screen(QStringLiteral("advanced"));
        for (const auto& [row, name] : {std::pair{0, "resolution"}, std::pair{1, "colors"},
                                        std::pair{2, "audio"}, std::pair{3, "more-options"}}) {
            open({0, row});
            screen(QString::fromLatin1(name));
            if (row == 3) {
                open({1, 1});
                screen(QStringLiteral("startup-program"));
                back();
            }
            back();
        }
        back();
        table().tapRow({2, 0});  // "Delete Server": the sheet, answered "Cancel"
        ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
        screen(QStringLiteral("delete-sheet"));
        platform::Alert::visibleAlerts().at(0)->answer(1);
        back();

        QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
        screen(QStringLiteral("new-server"));
        back();
    }

    // One type size for each kind of text, on every screen and at every size; fields as the
    // settings screens set them.
    for (const auto& [kind, sizes] : m_typeSizes) EXPECT_EQ(1u, sizes.size()) << kind.toStdString();
    EXPECT_EQ(std::set<int>{18}, m_typeSizes[QStringLiteral("rowField")]);
}

// The sign-in status fades in over the form or the list; the picture is of the faded-in status.
void waitForStatusFade(const QWidget& tabView) {
    const auto* fade = tabView.findChild<QGraphicsOpacityEffect*>();
    ASSERT_TRUE(fade);
    EXPECT_TRUE(QTest::qWaitFor(
        [fade] { return fade->opacity() >= JingleServerTabView::kStatusOpacity; }, 5000));
}

TEST_F(ScreensWalkTest, TheListsTheInternetTabAndOptions) {
    ServerManager& store = ServerManager::sharedManager();
    auto known = std::make_shared<ServerInfo>();
    known->setName(QStringLiteral("Den"));
    known->setServerType(ServerTypeBonjour);
    known->setSoulname(QStringLiteral("den"));
    known->setAddress(QStringLiteral("den.lan"));
    known->setIsOnline(true);
    auto found = std::make_shared<ServerInfo>();
    found->setName(kLongName);
    found->setServerType(ServerTypeBonjour);
    found->setSoulname(QStringLiteral("reception"));
    found->setAddress(kLongAddress);
    found->setIsOnline(true);
    auto cloud = std::make_shared<ServerInfo>();
    cloud->setName(kLongName);
    cloud->setServerType(ServerTypeJingle);
    cloud->setXmppJid(QStringLiteral("reception@chat.example/srv_rdp"));
    cloud->setIsOnline(true);
    launch();
    store.setDoBonjourDiscovery(false);
    store.serversDiscovered({known, found});
    store.saveServer(store.discoveredBonjourServerList().at(0));
    store.updateOrAddJingleServer(cloud, true);
    rendezvous::JingleClient& client = rendezvous::JingleManager::sharedManager().jingleClient();
    auto& internet = dynamic_cast<JingleServerTabView&>(tabView(ServerListController::InternetTab));
    auto& internetTab = dynamic_cast<JingleServerTab&>(internet.tab());

    for (const QSize size : sizes()) {
        resize(size);
        QTest::mouseClick(slc().tabButton(ServerListController::ManualTab), Qt::LeftButton);
        screen(QStringLiteral("manual"));
        ServerTabView& manual = tabView(ServerListController::ManualTab);
        ASSERT_TRUE(manual.swipeRow({0, 0}));
        screen(QStringLiteral("manual-delete"));

        QTest::mouseClick(slc().tabButton(ServerListController::DiscoveredTab), Qt::LeftButton);
        ASSERT_EQ(2, tabView(ServerListController::DiscoveredTab).shownSectionCount());
        screen(QStringLiteral("discovered"));

        // Signed out: the form; signing in: the status over it; signed in: the list.
        QTest::mouseClick(slc().tabButton(ServerListController::InternetTab), Qt::LeftButton);
        screen(QStringLiteral("internet-signed-out"));
        // The bridge's states as a sign-in brings them, without a chat server.
        client.setDelegate(&internetTab);
        client.setLoginState(rendezvous::JingleClient::SigningIn);
        internetTab.updateRefreshButton();
        internetTab.showStatusViewWithMessage(QString::fromLatin1(JingleServerTab::kSigningIn));
        waitForStatusFade(internet);
        screen(QStringLiteral("internet-signing-in"));
        client.OnSignOn();
        store.updateOrAddJingleServer(cloud, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !internet.isStatusShown(); }, 5000));
        screen(QStringLiteral("internet-signed-in"));
        client.setLoginState(rendezvous::JingleClient::SigningOut);
        internetTab.updateRefreshButton();
        internetTab.showStatusViewWithMessage(QString::fromLatin1(JingleServerTab::kSigningOut));
        waitForStatusFade(internet);
        screen(QStringLiteral("internet-signing-out"));
        client.setLoginState(rendezvous::JingleClient::SignedOut);
        internetTab.didSignOutWithError(0, {}, JingleServerTab::CloseNotice::Untold);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !internet.isStatusShown(); }, 5000));
        internetTab.loginView().rowTapped(JingleLoginView::PrivacyRow);
        screen(QStringLiteral("privacy"));
        back();

        QTest::mouseClick(internet.optionsButton(), Qt::LeftButton);
        screen(QStringLiteral("options"));
        QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
        ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
        screen(QStringLiteral("options-about"));
        platform::Alert::visibleAlerts().at(0)->answer(0);
        back();
    }

    // Deleting the long-named computer from its settings leaves the list as it was.
    QTest::mouseClick(slc().tabButton(ServerListController::ManualTab), Qt::LeftButton);
    resize(sizes().front());
    tabView(ServerListController::ManualTab).tapAccessory({0, 0});
    settle();
    table().tapRow({2, 0});
    ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
    platform::Alert::visibleAlerts().at(0)->answer(0);
    settle();
    EXPECT_EQ(0, tabView(ServerListController::ManualTab).shownRowCount(0));
    screen(QStringLiteral("manual-after-delete"));
}

// The session screen in the program's window, made as the session controller makes it, over a
// frame buffer of its own: no server is needed to lay it out.
struct StandInSession : SessionScreenEvents {
    void hideScreenView() override {}
    void acceptChangedCertificate() override {}
    void acceptSSHKey() override {}
    void setIncorrectPassword(bool) override {}
    void revealFinished() override { ++reveals; }
    bool isConnectingOrConnected() const override { return true; }
    bool isInvalidServer() const override { return invalidServer; }
    void sendPointerInput(_rfbPointerEventMsg) override {}
    void sendKeyInput(_rfbKeyEventMsg) override {}
    int reveals = 0;
    bool invalidServer = false;
};

// The toolbar's options button: the Advanced screen of the session's record, in its in-session
// layout, as the application wires it.
class SessionOptions : public SessionSettingsViews {
public:
    explicit SessionOptions(std::shared_ptr<ServerInfo> record)
        : m_record(std::move(record)),
          m_opener(
              m_services, [] { return nullptr; }, [this] { return m_record; }) {
        m_services.sessionConnected = [] { return true; };
    }
    QWidget* createAdvancedSettingsView(QWidget* parent) override {
        return m_opener.createSessionOptionsView(m_record, parent);
    }
    SessionFacts currentFacts() const override { return {}; }

private:
    std::shared_ptr<ServerInfo> m_record;
    ServerViewServices m_services = ServerViewServices::standard();
    ServerViewOpener m_opener;
};

_rfbServerInitMsg desktop() {
    _rfbServerInitMsg sim{};
    sim.framebufferWidth = 1024;
    sim.framebufferHeight = 768;
    sim.format.bitsPerPixel = 32;
    return sim;
}

TEST_F(ScreensWalkTest, TheSession) {
    launch();
    StandInSession events;
    SessionOptions options(reception());
    FrameBuffer frameBuffer("walk", desktop());
    VNCViewHost host([this] { return window(); });
    host.setSettingsViews(&options);

    for (const QSize size : sizes()) {
        resize(size);
        host.showSessionView(sessionFactsOf(*reception()), &events);
        settle();
        VNCView& view = *host.vncView();
        view.connectionStateUpdated(2);
        screen(QStringLiteral("session-connecting"));

        host.createScrollView(frameBuffer);
        view.connectionStateUpdated(4);
        host.showView();
        const int reveals = events.reveals;
        ASSERT_TRUE(QTest::qWaitFor([&] { return events.reveals > reveals; }, 10000));
        screen(QStringLiteral("session"));

        ToolbarView& toolbar = *view.toolbarView();
        QTest::mousePress(toolbar.modButton(), Qt::LeftButton);
        QTest::mouseRelease(toolbar.modButton(), Qt::LeftButton);
        ASSERT_TRUE(view.toolbarHandler()->isModbarVisible());
        screen(QStringLiteral("session-modifiers"));
        QTest::mousePress(toolbar.modButton(), Qt::LeftButton);
        QTest::mouseRelease(toolbar.modButton(), Qt::LeftButton);

        QTest::mousePress(toolbar.keyboardButton(), Qt::LeftButton);
        QTest::mouseRelease(toolbar.keyboardButton(), Qt::LeftButton);
        ASSERT_TRUE(view.isKeyboardVisible());
        screen(QStringLiteral("session-keyboard"));
        view.typingView()->composeButton()->click();
        screen(QStringLiteral("session-compose"));
        view.typingView()->hideButton()->click();
        view.setKeyboardHidden(true);

        QTest::mousePress(toolbar.remoteButton(), Qt::LeftButton);
        QTest::mouseRelease(toolbar.remoteButton(), Qt::LeftButton);
        ASSERT_TRUE(view.remoteHandler()->visible());
        for (int page = 0; page < view.remoteHandler()->totalPages(); ++page) {
            view.remoteView()->showPage(page);
            screen(QStringLiteral("session-remote-%1").arg(page));
        }
        QTest::mousePress(toolbar.remoteButton(), Qt::LeftButton);
        QTest::mouseRelease(toolbar.remoteButton(), Qt::LeftButton);

        QTest::mouseClick(toolbar.optionsButton(), Qt::LeftButton);
        ASSERT_TRUE(view.settingsView());
        screen(QStringLiteral("session-settings"));
        QTest::mouseClick(toolbar.optionsButton(), Qt::LeftButton);

        view.connectionErrorWithText("The computer closed the connection.");
        screen(QStringLiteral("session-error"));
        platform::Alert::visibleAlerts().at(0)->answer(0);
        host.hideSessionView();
        settle();
        screen(QStringLiteral("list-after-session"));
    }
}

// Every alert and sheet the program shows, each reached the way the program reaches it (a refused
// value on a settings screen, a sign-in failure reported by the bridge, a session's error or
// question, a notice), with the longest texts each can carry.
TEST_F(ScreensWalkTest, EveryAlert) {
    launch();
    ServerManager& store = ServerManager::sharedManager();
    StandInSession events;
    SessionOptions options(reception());
    VNCViewHost host([this] { return window(); });
    host.setSettingsViews(&options);
    auto& internet = dynamic_cast<JingleServerTabView&>(tabView(ServerListController::InternetTab));
    JingleLoginView& login = dynamic_cast<JingleServerTab&>(internet.tab()).loginView();
    const std::string fingerprint = "3f:a9:12:7c:e0:44:9b:d1:58:06:af:c3:72:1e:95:b8";
    using rendezvous::SignInFailure;
    const SignInFailure kSignInFailures[] = {
        {},
        {SignInFailure::Cause::CertificateRefused, "chat.example.org",
         "unable to get local issuer certificate"},
        {SignInFailure::Cause::CertificateRefused, "chat.example.org", {}},
        {SignInFailure::Cause::SecureConnectionFailed, "chat.example.org",
         "tlsv1 alert protocol version"},
        {SignInFailure::Cause::NoStartTls, "chat.example.org", {}},
        {SignInFailure::Cause::ServerProofFailed, "chat.example.org", {}},
    };
    const QString host45 = kLongAddress;
    const std::string longHost = kLongAddress.toStdString();
    const auto arg = [](const char* text, const QString& value) {
        return QString::fromLatin1(text).arg(value).toStdString();
    };
    const std::string connectionError = sessionalerts::kConnectionErrorTitle;
    const std::string streamError = ConnectionController::kStreamErrorTitle;
    // The session's fatal errors: title and text.
    const std::vector<std::pair<std::string, std::string>> kSessionErrors = {
        {connectionError, RDPConsumer::negotiationFailureText(1)},  // TLS
        {connectionError, RDPConsumer::negotiationFailureText(5)},  // NLA
        {connectionError, RDPConsumer::kNoEncryptionText},
        {connectionError, RDPConsumer::negotiationFailureText(2)},
        {connectionError, RDPConsumer::negotiationFailureText(3)},
        {connectionError, RDPConsumer::negotiationFailureText(4)},
        {connectionError, RDPConsumer::negotiationFailureText(6)},
        {connectionError, RDPConsumer::negotiationFailureText(4096)},
        {connectionError, RDPConsumer::kUnsupportedSecurityText},
        {connectionError, RDPConsumer::kRedirectedText},
        {connectionError, TCPConnection::kRefusedText},
        {connectionError, TCPConnection::kTimedOutText},
        {connectionError, TCPConnection::failedText("No route to host")},
        {connectionError, arg(ConnectionController::kUnresolvedAddressText, host45)},
        {connectionError, ConnectionController::kSSHUnavailableText},
        {connectionError, ConnectionController::kRendezvousUnavailableText},
        {connectionError, SSHTunnel::kCouldNotConnectText},
        {connectionError, SSHTunnel::kStartupFailedText},
        {connectionError, SSHTunnel::kWrongSSHPasswordText},
        {connectionError, SSHTunnel::kWrongPasswordText},
        {connectionError, SSHTunnel::kWrongKeyboardPasswordText},
        {connectionError,
         arg(SSHTunnel::kUnansweredPromptsText, QStringLiteral("Verification code: "))},
        {connectionError, SSHTunnel::kNoMethodsText},
        {connectionError, arg(SSHTunnel::kNoTunnelText, host45 + QStringLiteral(":3389"))},
        {connectionError, SSHTunnel::kServerClosedText},
        {connectionError, arg(SSHTunnel::kNoListenerText, QStringLiteral("5894"))},
        {ConnectionController::kConnectionClosedTitle, ConnectionController::kConnectionClosedText},
        {streamError, RDPConsumer::kUnreadableText},
        {streamError, RDPConsumer::kUnsupportedDepthText},
        {streamError, RDPConsumer::kBadServerKeyText},
        {streamError, RDPConsumer::kNoScreenText},
    };
    // A session screen for one alert: the view shows one fatal error in its life.
    const auto session = [&](const SessionFacts& facts) -> VNCView& {
        host.showSessionView(facts, &events);
        settle();
        return *host.vncView();
    };
    const auto endSession = [&] {
        host.hideSessionView();
        settle();
    };

    for (const QSize size : sizes()) {
        resize(size);
        QTest::mouseClick(slc().tabButton(ServerListController::ManualTab), Qt::LeftButton);

        // The settings screens refuse an address, a port, a screen size and a record they
        // cannot save.
        tabView(ServerListController::ManualTab).tapAccessory({0, 0});
        open({0, 1});
        table().editText({0, 0}, QStringLiteral("reception pc/second floor"));
        table().finishEditing({0, 0});
        alertScreen(QStringLiteral("invalid-address"));
        table().editText({0, 1}, QStringLiteral("65536"));
        table().finishEditing({0, 1});
        alertScreen(QStringLiteral("invalid-port"));
        back();
        open({1, 0});
        open({0, 0});
        table().editText({0, 0}, QStringLiteral("wide"));
        back();  // the size is taken when its screen is left
        alertScreen(QStringLiteral("invalid-screen-size"));
        back();
        back();
        QTest::mouseClick(nav().rightButton(), Qt::LeftButton);
        dynamic_cast<ServerViewScreen*>(nav().topScreen())->logic().server()->setPort(0);
        table().tapRow({2, 0});
        alertScreen(QStringLiteral("cannot-save"));
        back();

        // The sign-in form's alerts.
        QTest::mouseClick(slc().tabButton(ServerListController::InternetTab), Qt::LeftButton);
        settle();
        login.noCredentialsError();
        alertScreen(QStringLiteral("sign-in-no-credentials"));
        login.loginError();
        alertScreen(QStringLiteral("sign-in-refused"));
        for (size_t i = 0; i < std::size(kSignInFailures); ++i) {
            login.connectionError(kSignInFailures[i]);
            alertScreen(QStringLiteral("sign-in-failed-%1").arg(i));
        }

        // The notices of the store and the session controller.
        FirstRunNotice::showVideoAlert(store, {});
        alertScreen(QStringLiteral("notice-video"));
        FirstRunNotice::showLearnMoreAlert(store, {});
        alertScreen(QStringLiteral("notice-learn-more"));
        platform::Alert::show(platform::AlertSpec::notice(
            QString::fromLatin1(ConnectionController::kNetworkErrorTitle),
            QString::fromLatin1(ConnectionController::kNetworkErrorText).arg(kLongName)));
        alertScreen(QStringLiteral("network-error"));

        // The session's errors and questions, over its screen.
        SessionFacts facts = sessionFactsOf(*reception());
        for (size_t i = 0; i < kSessionErrors.size(); ++i) {
            session(facts).connectionErrorWithTitle(kSessionErrors[i].first,
                                                    kSessionErrors[i].second);
            alertScreen(QStringLiteral("session-error-%1").arg(i));
            endSession();
        }
        SessionFacts companion = facts;
        companion.serverType = ServerTypeCompanion;
        companion.computerTypeName = "PC";
        events.invalidServer = true;
        for (const bool ssh : {false, true}) {
            companion.sshEnabled = ssh;
            session(companion).connectionErrorWithText(TCPConnection::kRefusedText);
            alertScreen(QStringLiteral("session-error-encryption%1").arg(ssh ? "-ssh" : ""));
            endSession();
        }
        events.invalidServer = false;
        session(facts).connectionErrorIncorrectPassword();
        alertScreen(QStringLiteral("session-incorrect-password"));
        endSession();
        session(facts).connectionWarningKeyChanged();
        alertScreen(QStringLiteral("session-certificate-changed"));
        endSession();
        for (const bool seen : {false, true}) {
            session(facts).connectionWarningSSHKeyChanged(fingerprint, seen);
            alertScreen(QStringLiteral("session-ssh-key%1").arg(seen ? "-changed" : ""));
            endSession();
        }
    }
}

}  // namespace
}  // namespace pellam::test
