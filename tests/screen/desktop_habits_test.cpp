// The session screen keeps a desktop's habits beside its own: a mouse pans a zoomed screen with
// the middle button or Shift and the wheel, F11 toggles full screen, and the back keys close the
// settings shown in the session; none of it reaches the remote computer. A left drag is still the
// remote computer's.
#include <cstdio>
#include <functional>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "core/bytes/FrameBuffer.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/ToolbarView.h"
#include "screen/session/ScrollView.h"
#include "screen/session/SessionSettingsViews.h"
#include "screen/session/VNCView.h"

namespace pellam {
namespace {

// A single QApplication is made on first use and kept for the whole run, shared by every Session.
QApplication& app() {
    static int argc = 1;
    static char name[] = "screen_desktop_habits_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Records each message meant for the remote computer, as P with the button mask or K with +/- and
// the key in hex. The tests mostly check only whether anything was sent at all.
struct RecordingController : SessionScreenEvents {
    void hideScreenView() override {}
    void acceptChangedCertificate() override {}
    void acceptSSHKey() override {}
    void setIncorrectPassword(bool) override {}
    // Session counts reveals to know when the view is ready for input.
    void revealFinished() override { ++reveals; }
    bool isConnectingOrConnected() const override { return true; }
    bool isInvalidServer() const override { return false; }
    void sendPointerInput(_rfbPointerEventMsg msg) override {
        char text[32];
        std::snprintf(text, sizeof text, "P%d", msg.buttonMask);
        sent.push_back(text);
    }
    void sendKeyInput(_rfbKeyEventMsg msg) override {
        char text[32];
        std::snprintf(text, sizeof text, "K%c %x", msg.down ? '+' : '-', keyOf(msg));
        sent.push_back(text);
    }

    int reveals = 0;
    std::vector<std::string> sent;
};

// The advanced settings hold a QLineEdit, so that the back-key test has a field inside the
// settings to focus.
struct FakeSettings : SessionSettingsViews {
    QWidget* createAdvancedSettingsView(QWidget* parent) override {
        auto* view = new QWidget(parent);
        new QLineEdit(view);
        return view;
    }
    SessionFacts currentFacts() const override { return {}; }
};

// A revealed session of a 1024 x 768 desktop in an 800 x 600 window, zoomed to 1.5 so that there
// is somewhere to pan.
struct Session {
    // Members are built in declaration order, so the QApplication exists before any widget is
    // made.
    Session() : frameBuffer("test", serverInit()), view(&cc, SessionFacts{}, nullptr) {
        view.setSettingsViews(&settings);
        view.resize(800, 600);
        view.initView();
        view.show();
        // The scroll view is created from the frame buffer only after the view is shown, and
        // showView then starts the reveal that is waited on below.
        view.createScrollView(frameBuffer);
        view.showView();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cc.reveals == 1; }, 10000));
        // A pinch zoom to 1.5 makes the 1024 x 768 desktop larger than the 800 x 600 window,
        // leaving room to pan.
        screen().beginPinch();
        screen().doZoom(1.5);
        screen().doZoomFinal();
        // The window must be active for key events to reach the focused screen.
        view.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&view));
        screen().setFocus();
        // Input produced while setting up must not count against the cases.
        cc.sent.clear();
    }
    static _rfbServerInitMsg serverInit() {
        _rfbServerInitMsg sim;
        sim.framebufferWidth = 1024;
        sim.framebufferHeight = 768;
        sim.format.bitsPerPixel = 32;
        return sim;
    }
    ScrollView& screen() const { return *view.scrollView(); }
    // Events are sent straight to the scroll view and handled synchronously, so their effects can
    // be checked right after.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, screen().mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&screen(), &event);
    }
    // Presses at (400, 300), moves in two steps to (300, 240) with the button held, then releases
    // with no buttons held.
    void drag(Qt::MouseButton button) {
        mouse(QEvent::MouseButtonPress, {400, 300}, button, button);
        mouse(QEvent::MouseMove, {340, 260}, Qt::NoButton, button);
        mouse(QEvent::MouseMove, {300, 240}, Qt::NoButton, button);
        mouse(QEvent::MouseButtonRelease, {300, 240}, button, Qt::NoButton);
    }
    // One wheel notch downward (-120) at the middle of the window.
    void wheel(Qt::KeyboardModifiers modifiers) {
        const QPointF at(400, 300);
        QWheelEvent event(at, screen().mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&screen(), &event);
    }

    QApplication& application = app();
    RecordingController cc;
    FakeSettings settings;
    FrameBuffer frameBuffer;
    VNCView view;
};

TEST(DesktopHabits, PanAndFullScreenStayOnThisSide) {
    const struct {
        const char* why;
        std::function<void(Session&)> act;
        bool pans;
        bool togglesFullScreen;
        bool reachesTheRemote;
    } kCases[] = {
        {"middle-button drag pans", [](Session& s) { s.drag(Qt::MiddleButton); }, true, false,
         false},
        {"Shift and the wheel pan", [](Session& s) { s.wheel(Qt::ShiftModifier); }, true, false,
         false},
        {"F11 toggles full screen, pressed and released unseen",
         [](Session& s) { QTest::keyClick(&s.screen(), Qt::Key_F11); }, false, true, false},
        {"the wheel alone scrolls the remote screen", [](Session& s) { s.wheel(Qt::NoModifier); },
         false, false, true},
        {"a left drag is the remote's", [](Session& s) { s.drag(Qt::LeftButton); }, false, false,
         true},
        {"another function key is the remote's",
         [](Session& s) { QTest::keyClick(&s.screen(), Qt::Key_F10); }, false, false, true},
    };
    // Each case gets a fresh Session, so one case's panning, full screen or sent input cannot leak
    // into the next.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s;
        const PointF before = s.screen().contentOffset();
        c.act(s);
        const PointF after = s.screen().contentOffset();
        // Panning is judged only by whether the content offset changed.
        EXPECT_EQ(c.pans, before != after);
        // Full screen is read from whether the status bar is hidden.
        EXPECT_EQ(c.togglesFullScreen, s.view.isStatusBarHidden());
        EXPECT_EQ(c.reachesTheRemote, !s.cc.sent.empty())
            << (s.cc.sent.empty() ? std::string() : s.cc.sent.front());
    }
}

// A held F11 sends one press, two auto-repeats and a release. Only the first press toggles, and
// the next click toggles back.
TEST(DesktopHabits, F11HeldTogglesOnceAndAgainOnTheNextPress) {
    Session s;
    QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier, QString(), true);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier);
    for (QKeyEvent* event : {&press, &repeat, &repeat, &release})
        QApplication::sendEvent(&s.screen(), event);
    EXPECT_TRUE(s.view.isStatusBarHidden());
    QTest::keyClick(&s.screen(), Qt::Key_F11);
    EXPECT_FALSE(s.view.isStatusBarHidden());
    EXPECT_TRUE(s.cc.sent.empty());
}

// The settings shown over the session take the keys while they are there; the back keys close
// them as the options button does, and the keys go to the remote screen again.
TEST(DesktopHabits, BackKeysCloseTheSessionsSettings) {
    // Escape and Alt+Left are each tried in a new Session.
    for (QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::AltModifier, Qt::Key_Left)}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        Session s;
        // Clicking the options button opens the settings over the session.
        QTest::mouseClick(s.view.toolbarView()->optionsButton(), Qt::LeftButton);
        ASSERT_NE(nullptr, s.view.settingsView());
        QWidget* field = s.view.settingsView()->findChild<QLineEdit*>();
        // With the field focused, the key starts inside the settings rather than on the screen.
        field->setFocus();
        QTest::keyClick(field, key.key(), key.keyboardModifiers());
        // Closing through the key must leave the same state as the options button would: no
        // settings view, no highlight, and focus back on the screen.
        EXPECT_EQ(nullptr, s.view.settingsView());
        EXPECT_FALSE(s.view.toolbarView()->optionsButton()->needsHighlight());
        EXPECT_TRUE(s.cc.sent.empty()) << s.cc.sent.front();
        EXPECT_TRUE(s.screen().hasFocus());
    }
}

}  // namespace
}  // namespace pellam
