/*
 * Tests VNCView, the session screen, and VNCViewHost, which places it in a window, with a
 * RecordingController that counts each request the view makes of it. Each Session builds its own
 * shown 800×600 view. The tests then call the view's connection callbacks, check the alert it
 * raises by tag, title and buttons, and check what the answer reports back. Other tests cover the
 * progress sheet, the fade-in reveal, replacing the frame buffer, the toolbar and keyboard layout,
 * drawing under the keyboard box, and the host's window handling.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTest>

#include "core/bytes/FrameBuffer.h"
#include "platform/widgets/Alert.h"
#include "screen/controls/ScreenImages.h"
#include "screen/controls/TypingView.h"
#include "screen/session/ProgressSheet.h"
#include "screen/session/ScrollView.h"
#include "screen/session/VNCView.h"
#include "screen/session/VNCViewHost.h"

namespace pellam {
namespace {

// One QApplication is made on the first call and reused by every test. argc and argv are static
// because QApplication keeps references to them for its lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "screen_vnc_view_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Counts hides, accepted certificates, accepted SSH keys and reveals. connecting and invalid set
// what the view reads back, and all input is dropped.
struct RecordingController : SessionScreenEvents {
    void hideScreenView() override { ++hides; }
    void acceptChangedCertificate() override { ++certificates; }
    void acceptSSHKey() override { ++sshKeys; }
    void setIncorrectPassword(bool incorrect) override { incorrectPassword = incorrect; }
    void revealFinished() override { ++reveals; }
    bool isConnectingOrConnected() const override { return connecting; }
    bool isInvalidServer() const override { return invalid; }
    void sendPointerInput(_rfbPointerEventMsg) override {}
    void sendKeyInput(_rfbKeyEventMsg) override {}

    int hides = 0;
    int certificates = 0;
    int sshKeys = 0;
    int reveals = 0;
    bool incorrectPassword = false;
    bool connecting = true;
    bool invalid = false;
};

struct Session {
    // Each Session builds, sizes and shows its own view, so cases never share alerts or counts.
    explicit Session(SessionFacts facts = {}) : view(&cc, facts, nullptr) {
        view.resize(800, 600);
        view.initView();
        view.show();
    }

    platform::Alert* alert() const { return view.currentAlert(); }
    // indexOf gives -1 for a title the alert does not have, and button then receives -1.
    int index(const QString& text) const { return alert()->spec().buttonTitles.indexOf(text); }
    QPushButton* button(const QString& text) const { return alert()->button(index(text)); }
    // Lets the closed alert's answer and its deletion run.
    void settle() { QTest::qWait(20); }

    // Declared first, so the QApplication exists before cc and view are built; members start in
    // declaration order.
    QApplication& application = app();
    RecordingController cc;
    VNCView view;
};

TEST(VNCView, ChangedCertificateIsNeverAcceptedByEscapeOrClose) {
    // The five ways to end the changed-certificate alert; only Save accepts the certificate.
    enum class How { Escape, Enter, Close, Abort, Save };
    const struct {
        const char* why;
        How how;
        int certificates;
        int hides;
    } kCases[] = {
        {"Escape aborts", How::Escape, 0, 1},
        {"Enter takes the default, Abort", How::Enter, 0, 1},
        {"closing the window aborts", How::Close, 0, 1},
        {"Abort", How::Abort, 0, 1},
        {"Save pins the new key and goes on", How::Save, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // A fresh Session per case, so the counts start at zero.
        Session s;
        s.view.connectionWarningKeyChanged();
        ASSERT_NE(nullptr, s.alert());
        EXPECT_EQ(1u, platform::Alert::visibleAlerts().size());
        EXPECT_EQ(403, s.alert()->tag());
        EXPECT_EQ("Security Warning!", s.alert()->spec().title);
        // Abort is both the cancel and the default button, so Escape, Enter and closing all reach
        // Abort: hides 1, certificates 0.
        EXPECT_EQ(s.index("Abort"), s.alert()->spec().cancelButtonIndex);
        EXPECT_EQ(s.index("Abort"), s.alert()->spec().defaultButtonIndex);
        switch (c.how) {
            case How::Escape:
                QTest::keyClick(s.alert(), Qt::Key_Escape);
                break;
            case How::Enter:
                QTest::keyClick(s.alert(), Qt::Key_Return);
                break;
            case How::Close:
                s.alert()->close();
                break;
            case How::Abort:
                s.alert()->answer(s.index("Abort"));
                break;
            case How::Save:
                s.alert()->answer(s.index("Save"));
                break;
        }
        // The answer and the alert's deletion run on the event loop, so the counts are read only
        // after settle.
        s.settle();
        EXPECT_EQ(c.certificates, s.cc.certificates);
        EXPECT_EQ(c.hides, s.cc.hides);
    }
}

TEST(VNCView, SSHKeyQuestion) {
    const struct {
        const char* why;
        int computerType;
        const char* button;
        int accepted;
        int hides;
    } kCases[] = {
        {"Accept", 1, "Accept", 1, 0},
        {"Reject", 1, "Reject", 0, 1},
        {"the hosted desktop closes on Accept too", 5, "Accept", 0, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFacts facts;
        // The computer type decides what Accept does: type 1 accepts the key, while type 5 ends
        // the session either way.
        facts.computerType = c.computerType;
        Session s(facts);
        s.view.connectionWarningSSHKeyChanged("12:34", true);
        EXPECT_EQ(401, s.alert()->tag());
        EXPECT_EQ(s.index("Reject"), s.alert()->spec().cancelButtonIndex);
        s.button(QString::fromLatin1(c.button))->click();
        s.settle();
        EXPECT_EQ(c.accepted, s.cc.sshKeys);
        EXPECT_EQ(c.hides, s.cc.hides);
    }
}

TEST(VNCView, FatalErrorOncePerSessionWithTheTextAsGiven) {
    Session s;
    // The percent signs check that the text reaches the alert untouched, with no formatting
    // applied.
    s.view.connectionErrorWithText("%1 %s %n");
    ASSERT_NE(nullptr, s.alert());
    EXPECT_EQ(400, s.alert()->tag());
    EXPECT_EQ("Connection error", s.alert()->spec().title);
    EXPECT_EQ("%1 %s %n", s.alert()->spec().message);
    platform::Alert* first = s.alert();
    // A second fatal error while the first alert is up raises no new alert.
    s.view.connectionErrorWithTitle("Connection Closed", "The server closed the connection.");
    EXPECT_EQ(first, s.alert()) << "no second fatal alert";
    QTest::keyClick(s.alert(), Qt::Key_Escape);  // a notice's one button answers Escape
    s.settle();
    EXPECT_EQ(1, s.cc.hides);
}

TEST(VNCView, WrongPasswordMarksTheRecord) {
    Session s;
    // Answering OK reports the wrong password through setIncorrectPassword(true) and also ends the
    // session.
    s.view.connectionErrorIncorrectPassword();
    EXPECT_EQ(402, s.alert()->tag());
    EXPECT_EQ("Incorrect Password", s.alert()->spec().title);
    s.button("OK")->click();
    s.settle();
    EXPECT_TRUE(s.cc.incorrectPassword);
    EXPECT_EQ(1, s.cc.hides);
}

// The sheet is there from the first moment of the attempt: it names the computer (a long name
// elided, never widening the screen), follows the state and offers "Cancel", which ends the
// attempt. "Connected!" and any alert take it away for good; the program's dismissal ends nothing.
TEST(VNCView, ProgressSheetNamesTheComputerAndCancelsFromTheStart) {
    SessionFacts facts;
    // Sixty characters on a 320-wide view: the sheet's right edge must stay at or left of x = 319.
    facts.name = std::string(60, 'W');
    Session s(facts);
    s.view.resize(320, 568);
    ASSERT_TRUE(s.view.isDisconnectSheetShown()) << "no waiting for the sheet";
    auto* sheet = s.view.findChild<ProgressSheet*>();
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(QString::fromStdString(facts.name), sheet->computerName());
    EXPECT_EQ("Checking connectivity...", s.view.disconnectSheetText());
    // Layout runs on the event loop, so geometry is read only after processEvents.
    QCoreApplication::processEvents();
    EXPECT_LE(sheet->geometry().right(), s.view.width() - 1) << "the long name is elided";
    QPushButton* cancel = nullptr;
    for (QPushButton* button : sheet->findChildren<QPushButton*>())
        if (button->text() == "Cancel")
            cancel = button;
    ASSERT_NE(nullptr, cancel);
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_GE(cancel->height(), 44);
    // State 2 gives "Authenticating..."; state 4, used below, takes the sheet away.
    s.view.connectionStateUpdated(2);
    EXPECT_EQ("Authenticating...", s.view.disconnectSheetText()) << "the text follows";
    cancel->click();
    EXPECT_EQ(1, s.cc.hides) << "Cancel ends the attempt";

    Session quick;
    quick.view.connectionStateUpdated(4);
    EXPECT_FALSE(quick.view.isDisconnectSheetShown()) << "Connected! dismisses it";
    Session alerted;
    alerted.view.connectionErrorWithText("gone");
    EXPECT_FALSE(alerted.view.isDisconnectSheetShown()) << "an alert dismisses it";
    // Calling showDisconnectSheet after either ending shows nothing and asks the controller for no
    // hide.
    for (Session* ended : {&quick, &alerted}) {
        ended->view.showDisconnectSheet();
        EXPECT_FALSE(ended->view.isDisconnectSheetShown()) << "and it does not come back";
        EXPECT_EQ(0, ended->cc.hides) << "the program's dismissal ends nothing";
    }
}

TEST(VNCView, RevealFadesTheScreenIn) {
    _rfbServerInitMsg sim;
    sim.framebufferWidth = 640;
    sim.framebufferHeight = 480;
    sim.format.bitsPerPixel = 32;
    FrameBuffer fb("test", sim);
    Session s;
    ScrollView* screen = s.view.createScrollView(fb);
    ASSERT_NE(nullptr, screen);
    // The screen starts transparent. showView fades it to opacity 1, then calls revealFinished
    // (counted in reveals) and removes the flindar image.
    EXPECT_EQ(0, screen->opacity());
    EXPECT_NE(nullptr, s.view.flindarImageView());
    s.view.showView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.cc.reveals == 1; }, 60'000));
    EXPECT_EQ(1, screen->opacity());
    EXPECT_EQ(nullptr, s.view.flindarImageView());
}

// A reactivation with another depth or size brings a second frame buffer: the screen over the
// first goes at once, and the new one is shown as the old one was.
TEST(VNCView, ANewFrameBufferReplacesTheScreen) {
    _rfbServerInitMsg sim;
    sim.framebufferWidth = 640;
    sim.framebufferHeight = 480;
    sim.format.bitsPerPixel = 32;
    // The second buffer differs in both size and depth: 1024×768 at 16 bits against 640×480 at 32.
    auto first = std::make_unique<FrameBuffer>("test", sim);
    sim.framebufferWidth = 1024;
    sim.framebufferHeight = 768;
    sim.format.bitsPerPixel = 16;
    FrameBuffer second("test", sim);
    Session s;
    // The QPointer turns null when the old ScrollView is deleted, showing that it went at once.
    QPointer<ScrollView> old = s.view.createScrollView(*first);
    s.view.showView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.cc.reveals == 1; }, 3000));
    ScrollView* screen = s.view.createScrollView(second);
    // The first buffer is freed immediately; the repaint at the end would touch it if the old
    // screen still drew from it.
    first.reset();  // nothing draws from the first frame buffer any more
    EXPECT_TRUE(old.isNull());
    EXPECT_EQ(screen, s.view.scrollView());
    // The view is already revealed, so the new screen comes at full opacity without a second fade.
    EXPECT_EQ(1, screen->opacity());
    EXPECT_EQ(1024, screen->frameBufferSize().width);
    s.view.repaint();
}

TEST(VNCView, ToolbarGoesWithTheStatusBar) {
    Session s;
    auto* toolbar = new QWidget;
    toolbar->setFixedHeight(44);
    s.view.setToolbar(toolbar);
    // With the toolbar shown, the screen's bounds start below its 44 pixels.
    EXPECT_EQ(44, s.view.mainBounds().top());
    s.view.setStatusBarHidden(true);
    EXPECT_FALSE(s.view.isShowingStatusBar());
    EXPECT_FALSE(toolbar->isVisible());
    EXPECT_EQ(0, s.view.mainBounds().top()) << "the screen takes the toolbar's height";
    // Hiding an already hidden status bar changes nothing.
    s.view.setStatusBarHidden(true);  // no change: no toggle
    EXPECT_FALSE(s.view.isShowingStatusBar());
    // A fatal error brings the status bar back even while it is hidden.
    s.view.connectionErrorWithText("gone");
    EXPECT_TRUE(s.view.isShowingStatusBar()) << "a fatal error shows it again";
}

// The text toolbar sits on the on-screen keyboard wherever the keyboard's top edge goes (a
// keyboard that grows a row of suggestions, turns, or goes), and the screen keeps its picture above
// both.
TEST(VNCView, TextToolbarFollowsTheKeyboardsRectangle) {
    Session s;
    s.view.resize(480, 854);
    _rfbServerInitMsg sim;
    sim.framebufferWidth = 640;
    sim.framebufferHeight = 480;
    sim.format.bitsPerPixel = 32;
    FrameBuffer fb("test", sim);
    ScrollView* screen = s.view.createScrollView(fb);
    TypingView* typing = s.view.typingView();
    QWidget* toolbar = typing->textToolbar();
    s.view.setKeyboardHidden(false);
    // The window is 480×854; with no keyboard rectangle known, the toolbar's bottom is the view's
    // bottom.
    EXPECT_EQ(854, toolbar->geometry().bottom() + 1) << "no keyboard known: at the bottom";

    const struct {
        const char* why;
        QRectF keyboard;  // in the window's coordinates
        int toolbarBottom;
    } kCases[] = {
        {"the keyboard rises", {0, 554, 480, 300}, 554},
        {"a row of suggestions on top", {0, 504, 480, 350}, 504},
        {"a keyboard beside the screen covers nothing of it", {480, 504, 300, 350}, 854},
        {"the keyboard goes", {}, 854},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // The rectangle's top edge, where it lies within the view's width, sets the toolbar's
        // bottom. A rectangle starting at x = 480 lies outside the 480-wide view, and an empty one
        // means no keyboard; both leave the bottom at 854.
        typing->keyboardRectangleChanged(c.keyboard);
        EXPECT_EQ(c.toolbarBottom, toolbar->geometry().bottom() + 1);
        // keyboardHeight is the space the screen keeps clear. For the first case it is 854 − 554
        // plus the toolbar's height; when nothing covers the view, it is the toolbar's height
        // alone.
        EXPECT_EQ(854 - c.toolbarBottom + toolbar->height(), screen->keyboardHeight());
    }
}

// The keyboard box's field is invisible but lies over the screen; the screen goes on being drawn
// under it. What the window holds after the picture changes, with the box open and after it has
// closed, at a phone's zoom below 1, is what drawing the whole session view afresh shows.
TEST(VNCView, TheScreenIsDrawnUnderTheKeyboardBox) {
    Session s;
    s.view.resize(320, 568);
    _rfbServerInitMsg sim;
    sim.framebufferWidth = 800;
    sim.framebufferHeight = 600;
    sim.format.bitsPerPixel = 32;
    FrameBuffer fb("test", sim);
    ScrollView* screen = s.view.createScrollView(fb);
    s.view.connectionStateUpdated(4);
    s.view.showView();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.cc.reveals == 1; }, 60'000));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.view));
    // The 800×600 buffer in a 320×568 view is shown scaled down, and the check needs a zoom below
    // 1.
    ASSERT_LT(screen->zoomFactor(), 1);
    const auto paint = [&](int step) {
        {
            // Pixel writes take the buffer's lock, which ends with this block, before the update
            // is requested.
            const auto lock = fb.lockPixels();
            auto bytes = fb.buffer();
            for (std::size_t i = 0; i < bytes.size(); i += 4) {
                const std::size_t pixel = i / 4;
                const int x = static_cast<int>(pixel % 800);
                const int y = static_cast<int>(pixel / 800);
                // Four bytes per pixel. Bytes 0 and 2 change with each step (0, 90, 180 and 255,
                // 165, 75), byte 1 draws alternating 20-pixel squares of 0 and 200, and the fourth
                // byte is left as it is.
                bytes[i] = static_cast<uint8_t>(step * 90);
                bytes[i + 1] = static_cast<uint8_t>(((x / 20 + y / 20) % 2) * 200);
                bytes[i + 2] = static_cast<uint8_t>(255 - step * 90);
            }
        }
        screen->updateScreenViewsWithRect({0, 0, 800, 600});
    };
    const auto shownAsDrawn = [&] {
        QCoreApplication::processEvents();
        // Pending updates mean the screen has not caught up yet, so comparing now would fail for a
        // reason other than the box.
        if (screen->pendingUpdates() > 0)
            return false;
        // grabWindow reads what the window shows on the display, while grab draws the view afresh.
        // Both images go to RGB32 so that only pixels are compared.
        const QImage window = s.view.screen()->grabWindow(s.view.winId()).toImage();
        const QImage drawn = s.view.grab().toImage();
        return window.convertToFormat(QImage::Format_RGB32) ==
               drawn.convertToFormat(QImage::Format_RGB32);
    };
    paint(0);
    // The box is opened before paint(1), so that change is drawn under it.
    s.view.setKeyboardHidden(false);
    paint(1);
    EXPECT_TRUE(QTest::qWaitFor(shownAsDrawn, 5000)) << "with the keyboard box open";
    s.view.setKeyboardHidden(true);
    paint(2);
    EXPECT_TRUE(QTest::qWaitFor(shownAsDrawn, 5000)) << "after it closed";
}

TEST(VNCViewHost, ConnectThreadRectanglesAndTeardown) {
    app();
    _rfbServerInitMsg sim;
    sim.framebufferWidth = 320;
    sim.framebufferHeight = 240;
    sim.format.bitsPerPixel = 32;
    FrameBuffer fb("test", sim);
    RecordingController cc;
    VNCViewHost host(nullptr);
    // Before showSessionView there is no screen, and the rectangle is dropped.
    host.queueChangedRect({0, 0, 5, 5});  // before any screen: ignored
    host.showSessionView(SessionFacts{}, &cc);
    host.createScrollView(fb);
    ScrollView* screen = host.vncView()->scrollView();
    // Rectangles come from another thread, as from a connection thread; pendingUpdates returns to
    // 0 once they are drawn.
    std::thread connect([&] {
        for (uint16_t i = 0; i < 100; ++i) host.queueChangedRect({i, i, 4, 4});
    });
    connect.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return screen->pendingUpdates() == 0; }, 60'000));
    host.connectionErrorWithText("from another thread");
    EXPECT_TRUE(QTest::qWaitFor([&] { return host.vncView()->currentAlert() != nullptr; }, 60'000));
    // After hiding, vncView is null and later rectangles are dropped.
    host.hideSessionView();
    host.queueChangedRect({0, 0, 5, 5});  // after the screen went: ignored
    EXPECT_EQ(nullptr, host.vncView());
}

// In the application's window the session takes the place of the lists, with the computer's name
// in the window's title, and gives the window back as it found it, even after going full screen;
// the widget of the lists that had the focus has it again.
TEST(VNCViewHost, SessionTakesTheWindowsPlaceAndGivesItBack) {
    app();
    QWidget window;
    window.setWindowTitle(QStringLiteral("Pellam"));
    auto* pages = new QStackedLayout(&window);
    auto* lists = new QWidget;
    auto* other = new QPushButton(QStringLiteral("other"), lists);
    auto* opened = new QPushButton(QStringLiteral("opened"), lists);
    opened->move(0, 50);
    pages->addWidget(lists);
    window.resize(480, 854);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    opened->setFocus();
    RecordingController cc;
    // The host is given a function that returns the window, and the session page goes into that
    // window's stacked layout.
    VNCViewHost host([&window] { return &window; });

    SessionFacts facts;
    facts.name = "Reception";
    host.showSessionView(facts, &cc);
    VNCView* view = host.vncView();
    EXPECT_EQ(&window, view->window());
    EXPECT_EQ(view, pages->currentWidget());
    EXPECT_FALSE(lists->isVisible());
    EXPECT_EQ("Reception - Pellam", window.windowTitle());
    // Hiding the status bar puts the window into full screen, which hideSessionView below must
    // undo.
    view->setStatusBarHidden(true);
    EXPECT_TRUE(window.isFullScreen());

    // Giving the window back means the lists are current and visible, full screen is off, the size
    // is 480×854, the session page is removed, the title is restored and the focus returns to
    // opened, not to other.
    host.hideSessionView();
    EXPECT_EQ(lists, pages->currentWidget());
    EXPECT_TRUE(lists->isVisible());
    EXPECT_FALSE(window.isFullScreen());
    EXPECT_EQ(QSize(480, 854), window.size());
    EXPECT_EQ(1, pages->count());
    EXPECT_EQ("Pellam", window.windowTitle());
    EXPECT_EQ(opened, window.focusWidget());
    EXPECT_NE(other, window.focusWidget());
}

// A session in a window of its own names the computer too; one without a name, the program.
TEST(VNCViewHost, ASessionWindowOfItsOwnNamesTheComputer) {
    app();
    RecordingController cc;
    // With no window function, the view is a window of its own, titled from the computer's name.
    VNCViewHost host(nullptr);
    SessionFacts facts;
    facts.name = "Den";
    host.showSessionView(facts, &cc);
    EXPECT_EQ("Den - Pellam", host.vncView()->windowTitle());
    // A second showSessionView with no name retitles the window to the program name only.
    host.showSessionView(SessionFacts{}, &cc);
    EXPECT_EQ("Pellam", host.vncView()->windowTitle());
    host.hideSessionView();
}

TEST(ScreenImages, EveryImageTheScreensLoadExists) {
    app();
    // Each name is requested at 48×48; a missing image comes back null, as the last check shows
    // for an unknown name.
    for (const char* name : {"cursorwin", "cursormac", "cursorvortex", "flindar2"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(imageNamed(QString::fromLatin1(name), QSize(48, 48)).isNull());
    }
    EXPECT_TRUE(imageNamed(QStringLiteral("nosuchimage"), QSize(48, 48)).isNull());
}

TEST(VNCView, Screenshot) {
    // Runs only when PELLAM_SCREENSHOT_DIR is set, so ordinary runs write no files.
    const char* dir = std::getenv("PELLAM_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "set PELLAM_SCREENSHOT_DIR to keep screenshots";
    const QString folder = QString::fromLocal8Bit(dir);
    Session s;
    s.view.resize(480, 320);
    // State 2 shows the connecting sheet, and the grab is taken after a 300 ms wait.
    s.view.connectionStateUpdated(2);
    QTest::qWait(300);
    s.view.grab().save(folder + QStringLiteral("/vncview-connecting.png"));
}

}  // namespace
}  // namespace pellam
