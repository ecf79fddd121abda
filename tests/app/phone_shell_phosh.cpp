// The program as a Linux phone shows it: a client of phosh on phoc with the squeekboard keyboard
// (tests/peers/phosh.sh run starts them and runs this program under them), tapped through the
// shell's own input (xdotool on the X display phoc draws into) and checked on the shell's own
// pictures of its screen (grim), read as pixels, and on the program's state where a picture
// cannot tell:
// - no title bar: on the lists, a settings screen and a session against a private xrdp, the
//   window's picture on the shell's screen is the program's own drawing, begun right under the
//   shell's top bar, and the toolkit keeps no room for a frame;
// - alerts are sheets in the window: the alert of a refused connection and the longest of the
//   session's alerts lie whole in the window with their buttons, are on the screen as drawn, and
//   a tap on a button answers them;
// - the on-screen keyboard: a tap on a text field (a computer's name, the sign-in form's address,
//   the session's typing box) brings squeekboard up (its Visible property); the window makes room
//   for it and the field stays in sight above it; leaving the field puts the keyboard away.
// With PELLAM_SCREENSHOT_DIR set, the shell's pictures are kept there as phosh-NAME.png.
#include <algorithm>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "app/SessionWiring.h"
#include "core/ProgramConfig.h"
#include "core/net/TCPConnection.h"
#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/system/RunLoop.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "rdp/RDPConsumer.h"
#include "screen/controls/ToolbarView.h"
#include "screen/session/ScrollView.h"
#include "screen/session/SessionAlerts.h"
#include "screen/session/VNCView.h"
#include "shell/QuendelAppDelegate.h"
#include "shell/settings/ServerViewScreen.h"
#include "shell/tabs/JingleLoginView.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/JingleServerTabView.h"
#include "shell/tabs/ServerListController.h"
#include "shell/tabs/ServerTabView.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

using platform::IndexPath;

// The shell's screen: phoc's output of 720 x 1440 pixels at scale 2 (a 360 x 720 phone), the
// window between phosh's top bar (32) and its home bar (40).
constexpr int kScale = 2;
constexpr int kTopBar = 32;
constexpr QSize kWindowRoom{360, 648};
constexpr platform::Millis kBound{30'000};

bool runUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(50), kBound);
}

// The shell of this run, as tests/peers/phosh.sh run describes it.
class PhoneShell {
public:
    bool running() const { return !m_dir.empty() && !m_xDisplay.empty(); }

    // A picture of the shell's whole screen.
    QImage shot(const std::string& name) const {
        const std::string file = m_pictures.file(name + ".png");
        if (runCommand({"sh", sourcePath("tests/peers/phosh.sh"), "shot", m_dir, file}) != 0)
            return {};
        QImage image(QString::fromStdString(file));
        if (!m_keep.isEmpty())
            image.save(QDir(m_keep).filePath(QStringLiteral("phosh-%1.png").arg(name.c_str())));
        return image.convertToFormat(QImage::Format_RGB32);
    }
    // squeekboard's Visible property.
    bool keyboardVisible() const {
        std::string out;
        runCommand({"sh", sourcePath("tests/peers/phosh.sh"), "keyboard", m_dir}, &out);
        return out.rfind("true", 0) == 0;
    }
    // A finger's tap at a pixel of the shell's screen.
    void tap(QPoint pixel) const {
        runCommand({"env", "DISPLAY=" + m_xDisplay, "xdotool", "mousemove",
                    std::to_string(pixel.x()), std::to_string(pixel.y()), "click", "1"});
    }
    // A tap in the middle of widget.
    void tap(const QWidget* widget) const {
        tap(onScreen(widget, QPoint(widget->width() / 2, widget->height() / 2)));
    }
    // Where a point of widget is on the shell's screen.
    static QPoint onScreen(const QWidget* widget, QPoint local) {
        return (widget->mapTo(widget->window(), local) + QPoint(0, kTopBar)) * kScale;
    }

private:
    std::string m_dir = qEnvironmentVariable("PELLAM_PHONE_SHELL_DIR").toStdString();
    std::string m_xDisplay = qEnvironmentVariable("PELLAM_PHONE_SHELL_X_DISPLAY").toStdString();
    QString m_keep = qEnvironmentVariable("PELLAM_SCREENSHOT_DIR");
    TempDir m_pictures;
};

// The share of the window's pixels on the shell's screen that differ from what the program drew
// (beyond a small difference in a channel): 0 when the screen shows the window as drawn, begun
// right under the top bar; a title bar or anything else between them moves everything.
double differenceFromDrawn(QWidget* window, const QImage& screen) {
    const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint origin = QPoint(0, kTopBar) * kScale;
    if (drawn.isNull() || screen.isNull() || origin.y() + drawn.height() > screen.height() ||
        drawn.width() > screen.width())
        return 1;
    const auto near = [](QRgb a, QRgb b) {
        return std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
               std::abs(qBlue(a) - qBlue(b)) <= 8;
    };
    long differing = 0;
    long compared = 0;
    for (int y = 0; y < drawn.height(); y += 2) {
        for (int x = 0; x < drawn.width(); x += 2) {
            ++compared;
            differing += !near(drawn.pixel(x, y), screen.pixel(origin.x() + x, origin.y() + y));
        }
    }
    return static_cast<double>(differing) / static_cast<double>(compared);
}

// What the tests share: a private xrdp, a port where nothing listens, the settings with a
// computer at each ("Office" and "Closed", listed in the order of their names), and the program,
// started once as a user starts it (phosh shows its overview when a program's last window goes,
// and a window that comes then is only a picture in it).
struct Program {
    XrdpPeer xrdp;
    const int closedPort = freeLoopbackPort();
    ProgramConfig config{
        {manualComputer(QStringLiteral("Office"), QStringLiteral("127.0.0.1"), xrdp.port()),
         manualComputer(QStringLiteral("Closed"), QStringLiteral("127.0.0.1"), closedPort)},
        ServerListController::ManualTab};
    std::unique_ptr<QuendelAppDelegate> delegate;
    std::unique_ptr<SessionWiring> wiring;

    Program() {
        setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
        // No keyring: a locked one would have phosh ask for its password over the program.
        platform::SecretStore::setShared(std::make_unique<platform::MemorySecretStore>());
        delegate = std::make_unique<QuendelAppDelegate>();
        wiring = std::make_unique<SessionWiring>(*delegate);
        ConnectionManager::sharedManager();
        delegate->applicationDidFinishLaunching();
    }
    ~Program() { delegate->applicationWillTerminate(); }
};

constexpr IndexPath kClosed{0, 0};
constexpr IndexPath kOffice{0, 1};

class PhoneShellTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (PhoneShell().running())
            s_program = new Program;
    }
    static void TearDownTestSuite() {
        delete s_program;
        s_program = nullptr;
    }

    // Each test begins at the list of computers.
    void SetUp() override {
        if (!s_program)
            GTEST_SKIP() << "not under a phone shell: run it with tests/peers/phosh.sh run";
        ASSERT_GT(s_program->xrdp.port(), 0) << s_program->xrdp.log();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window()));
        // The shell gives the window the room between its bars.
        ASSERT_TRUE(runUntil([&] { return window()->size() == kWindowRoom; }))
            << window()->width() << "x" << window()->height();
        ASSERT_TRUE(platform::Alert::visibleAlerts().isEmpty());
        QTest::mouseClick(lists().tabButton(ServerListController::ManualTab), Qt::LeftButton);
        nav().popToRoot();
    }

    QWidget* window() const { return s_program->delegate->window(); }
    ServerListController& lists() const { return *s_program->delegate->slc(); }
    ServerTabView& tabView(int tab) const { return *lists().tabView(tab); }
    platform::NavigationStack& nav() const { return *lists().nav(); }
    platform::GroupedTable& table() const {
        return dynamic_cast<ServerViewScreen*>(nav().topScreen())->table();
    }
    QLineEdit* field(IndexPath path) const {
        return table().rowWidget(path)->findChild<QLineEdit*>();
    }

    // The shell's screen shows the window as the program drew it, with nothing above it; the
    // toolkit keeps no room for a title bar.
    void expectShownAsDrawn(const std::string& name) {
        SCOPED_TRACE(name);
        EXPECT_EQ(QMargins(), window()->windowHandle()->frameMargins());
        double difference = 1;
        const bool same = runUntil([&] {
            QTest::qWait(0);
            difference = differenceFromDrawn(window(), m_shell.shot(name));
            return difference < 0.01;
        });
        EXPECT_TRUE(same) << "the screen differs from the drawn window in " << difference * 100
                          << "% of its pixels";
    }

    // The one alert up lies whole in the window with its buttons and its texts, and the screen
    // shows it; a tap on its first button answers it.
    void expectWholeAlertAnsweredByATap(const std::string& name) {
        SCOPED_TRACE(name);
        ASSERT_EQ(1, platform::Alert::visibleAlerts().size());
        platform::Alert* alert = platform::Alert::visibleAlerts().front();
        EXPECT_EQ(window(), alert->window());
        const QRect inWindow(alert->mapTo(window(), QPoint()), alert->size());
        EXPECT_TRUE(window()->rect().contains(inWindow))
            << inWindow.x() << "," << inWindow.y() << " " << inWindow.width() << "x"
            << inWindow.height();
        for (int i = 0; QPushButton* button = alert->button(i); ++i) {
            const QRect shown(button->mapTo(window(), QPoint()), button->size());
            EXPECT_TRUE(button->isVisible() && inWindow.contains(shown))
                << button->text().toStdString();
        }
        const QWidget* texts = alert->textArea()->widget();
        EXPECT_GE(texts->height(), texts->heightForWidth(texts->width())) << "its texts are cut";
        EXPECT_EQ(0, alert->textArea()->verticalScrollBar()->maximum()) << "its texts scroll";
        expectShownAsDrawn(name);
        const QPointer<platform::Alert> shown = alert;
        m_shell.tap(alert->button(0));
        EXPECT_TRUE(runUntil([&] { return shown.isNull(); })) << "the tap did not answer it";
    }

    void waitForKeyboard(bool visible, const char* why) {
        EXPECT_TRUE(runUntil([&] { return m_shell.keyboardVisible() == visible; }))
            << "the keyboard is " << (visible ? "hidden" : "shown") << " " << why;
    }

    static Program* s_program;
    PhoneShell m_shell;
};

Program* PhoneShellTest::s_program = nullptr;

TEST_F(PhoneShellTest, NoTitleBarOnTheListsTheSettingsAndTheSession) {
    EXPECT_TRUE(window()->windowFlags() & Qt::FramelessWindowHint);
    expectShownAsDrawn("lists");

    tabView(ServerListController::ManualTab).tapAccessory(kOffice);
    ASSERT_EQ(2, nav().count());
    expectShownAsDrawn("settings");
    nav().backButton()->click();

    m_shell.tap(tabView(ServerListController::ManualTab).rowWidget(kOffice));
    QPointer<VNCView> session;
    ASSERT_TRUE(runUntil([&] {
        session = window()->findChild<VNCView*>();
        return session && session->scrollView() && !session->flindarImageView() &&
               session->scrollView()->isVisible();
    })) << s_program->xrdp.log();
    expectShownAsDrawn("session");

    // The typing box comes with the keyboard button, and the keyboard with it.
    m_shell.tap(session->toolbarView()->keyboardButton());
    ASSERT_TRUE(runUntil([&] { return session->isKeyboardVisible(); }));
    waitForKeyboard(true, "with the session's typing box");
    EXPECT_TRUE(runUntil([&] { return window()->height() < kWindowRoom.height(); }))
        << "the window makes room for the keyboard";
    const QWidget* bar = session->typingView()->textToolbar();
    EXPECT_TRUE(runUntil([&] {
        return window()->rect().contains(QRect(bar->mapTo(window(), QPoint()), bar->size()));
    })) << "the typing box's bar is in sight above the keyboard";
    m_shell.shot("session-keyboard");
    m_shell.tap(session->toolbarView()->keyboardButton());
    waitForKeyboard(false, "without the typing box");

    QTest::mouseClick(session->toolbarView()->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(runUntil([&] { return lists().isVisible(); }));
    EXPECT_TRUE(runUntil([] {
        return ConnectionManager::sharedManager().connectionController().runningSessionCount() == 0;
    }));
}

TEST_F(PhoneShellTest, AlertsAreWholeSheetsInTheWindow) {
    m_shell.tap(tabView(ServerListController::ManualTab).rowWidget(kClosed));
    ASSERT_TRUE(runUntil([] { return !platform::Alert::visibleAlerts().isEmpty(); }));
    EXPECT_EQ(QString::fromLatin1(TCPConnection::kRefusedText),
              platform::Alert::visibleAlerts().front()->spec().message);
    expectWholeAlertAnsweredByATap("alert-refused");
    EXPECT_TRUE(runUntil([&] { return lists().isVisible(); }));

    // The longest text among the session's alerts, with its two buttons.
    const std::string texts[] = {
        TCPConnection::kRefusedText,
        RDPConsumer::kNoEncryptionText,
        RDPConsumer::kRedirectedText,
        RDPConsumer::negotiationFailureText(1),
        RDPConsumer::negotiationFailureText(2),
        RDPConsumer::negotiationFailureText(3),
        RDPConsumer::negotiationFailureText(5),
        RDPConsumer::negotiationFailureText(6),
        sessionalerts::certificateChanged().text,
        sessionalerts::sshKeyQuestion("3f:a9:12:7c:e0:44:9b:d1:58:06:af:c3:72:1e:95:b8", true).text,
    };
    const std::string& longest = *std::max_element(
        std::begin(texts), std::end(texts),
        [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    platform::AlertSpec spec = platform::AlertSpec::notice(
        QString::fromLatin1(sessionalerts::kConnectionErrorTitle), QString::fromStdString(longest));
    spec.buttonTitles = {QStringLiteral("Save"), QStringLiteral("Abort")};
    platform::Alert::show(spec, {}, window());
    expectWholeAlertAnsweredByATap("alert-longest");
}

TEST_F(PhoneShellTest, TheKeyboardComesWithATextFieldAndGoesWhenItIsLeft) {
    // A computer's name, on its settings screen; the back button leaves it.
    tabView(ServerListController::ManualTab).tapAccessory(kOffice);
    ASSERT_EQ(2, nav().count());
    QTest::qWait(0);
    m_shell.tap(field({0, 0}));
    waitForKeyboard(true, "after a tap on the computer's name");
    QLineEdit* name = field({0, 0});
    EXPECT_TRUE(name->hasFocus());
    EXPECT_TRUE(runUntil([&] { return window()->height() < kWindowRoom.height(); }))
        << "the window makes room for the keyboard";
    EXPECT_TRUE(window()->rect().contains(QRect(name->mapTo(window(), QPoint()), name->size())))
        << "the name is out of sight";
    m_shell.shot("keyboard-name");
    m_shell.tap(nav().backButton());
    waitForKeyboard(false, "after the settings screen was left");

    // The sign-in form's address; its "Save Password" switch takes the focus from it.
    QTest::mouseClick(lists().tabButton(ServerListController::InternetTab), Qt::LeftButton);
    auto& internet = dynamic_cast<JingleServerTabView&>(tabView(ServerListController::InternetTab));
    platform::GroupedTable* form = internet.findChild<platform::GroupedTable*>();
    ASSERT_TRUE(form);
    QTest::qWait(0);
    m_shell.tap(form->rowWidget({0, 0})->findChild<QLineEdit*>());
    waitForKeyboard(true, "after a tap on the sign-in form's address");
    m_shell.tap(form->rowWidget({0, 2})->findChild<QCheckBox*>());
    waitForKeyboard(false, "after a tap on the switch");
}

}  // namespace
}  // namespace pellam::test
