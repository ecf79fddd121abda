// The toolbar, typing side and remote panel as parts of the session view: what their widgets
// send through the session, and how they hand the screen between them.
#include <cstdio>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>

#include "core/bytes/FrameBuffer.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/RemoteHandler.h"
#include "screen/controls/RemoteKeyButton.h"
#include "screen/controls/RemotePanelView.h"
#include "screen/controls/ToolbarHandler.h"
#include "screen/controls/ToolbarView.h"
#include "screen/controls/TypingView.h"
#include "screen/input/KeyboardHandler.h"
#include "screen/session/SessionSettingsViews.h"
#include "screen/session/VNCView.h"

namespace pellam {
namespace {

using Records = std::vector<std::string>;

// Makes one QApplication for all tests on first use and never deletes it; argc and argv are static
// because QApplication keeps referring to them for as long as it lives.
QApplication& app() {
    static int argc = 1;
    static char name[] = "screen_toolbar_session_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Stands in for the session controller: it counts hides and finished reveals, answers as a
// connected and valid server, and records each key as direction and key value in hex with no time,
// and each pointer event as its button mask.
struct RecordingController : SessionScreenEvents {
    void hideScreenView() override { ++hides; }
    void acceptChangedCertificate() override {}
    void acceptSSHKey() override {}
    void setIncorrectPassword(bool) override {}
    void revealFinished() override { ++reveals; }
    bool isConnectingOrConnected() const override { return true; }
    bool isInvalidServer() const override { return false; }
    void sendPointerInput(_rfbPointerEventMsg msg) override { pointers.push_back(msg.buttonMask); }
    void sendKeyInput(_rfbKeyEventMsg msg) override {
        char text[32];
        std::snprintf(text, sizeof text, "K%c %x", msg.down ? '+' : '-', keyOf(msg));
        keys.push_back(text);
    }
    Records take() { return std::exchange(keys, {}); }

    int hides = 0;
    int reveals = 0;
    Records keys;
    std::vector<int> pointers;
};

// Counts each advanced view it makes and returns an empty child of the given parent; currentFacts
// hands back whatever the test has put in facts, so a test can change them while the settings
// show.
struct FakeSettings : SessionSettingsViews {
    QWidget* createAdvancedSettingsView(QWidget* parent) override {
        ++created;
        return new QWidget(parent);
    }
    SessionFacts currentFacts() const override { return facts; }

    SessionFacts facts;
    int created = 0;
};

// A session view that has connected and faded its 320 x 240 screen in.
struct Session {
    // Runs the view through its start-up order: settings views (possibly null), size, initView,
    // show, a scroll view over the frame buffer, then showView; it waits up to 3 s for the reveal
    // to report once and drops any keys sent meanwhile.
    explicit Session(SessionFacts facts = {}, SessionSettingsViews* settings = nullptr)
        : frameBuffer("test", serverInit()), view(&cc, facts, nullptr) {
        view.setSettingsViews(settings);
        view.resize(800, 600);
        view.initView();
        view.show();
        view.createScrollView(frameBuffer);
        view.showView();
        EXPECT_TRUE(QTest::qWaitFor([&] { return cc.reveals == 1; }, 3000));
        cc.take();
    }
    // Describes a 320 x 240 screen at 32 bits per pixel for the frame buffer to be built from.
    static _rfbServerInitMsg serverInit() {
        _rfbServerInitMsg sim;
        sim.framebufferWidth = 320;
        sim.framebufferHeight = 240;
        sim.format.bitsPerPixel = 32;
        return sim;
    }
    ToolbarView& toolbar() const { return *view.toolbarView(); }
    // Finds the handler's button at the given page, row and column and returns the view's button
    // at the same index, so both lists must keep one order; gives nullptr if none matches.
    RemoteKeyButton* key(int page, int row, int col) const {
        const auto& buttons = view.remoteHandler()->buttons();
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i].page == page && buttons[i].row == row && buttons[i].col == col)
                return view.remoteView()->keyButton(static_cast<int>(i));
        return nullptr;
    }

    // Declared first so the QApplication exists before any widget; cc comes before view because
    // the view keeps a pointer to it, and the view is destroyed first.
    QApplication& application = app();
    RecordingController cc;
    FrameBuffer frameBuffer;
    VNCView view;
};

TEST(ToolbarSession, ItemsComeOnWithTheScreen) {
    const struct {
        const char* why;
        bool controls;
        bool settings;
    } kCases[] = {
        {"controls on, settings there", true, true},
        {"controls off: remote, modifier bar and keyboard stay off", false, true},
        {"no settings screen: options stays off", true, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFacts facts;
        facts.controlsEnabled = c.controls;
        FakeSettings settings;
        Session s(facts, c.settings ? &settings : nullptr);
        // Close is on in every case; options needs settings views; remote, modifier bar and
        // keyboard follow controlsEnabled.
        EXPECT_TRUE(s.toolbar().closeButton()->isEnabled());
        EXPECT_EQ(c.settings, s.toolbar().optionsButton()->isEnabled());
        EXPECT_EQ(c.controls, s.toolbar().remoteButton()->isEnabled());
        EXPECT_EQ(c.controls, s.toolbar().modButton()->isEnabled());
        EXPECT_EQ(c.controls, s.toolbar().keyboardButton()->isEnabled());
    }
}

TEST(ToolbarSession, ModifierBarButtonsSendTheirKeys) {
    Session s;
    // A press and release on the bar's button shows the bar, in which Ctrl is index 1.
    QTest::mousePress(s.toolbar().modButton(), Qt::LeftButton);
    QTest::mouseRelease(s.toolbar().modButton(), Qt::LeftButton);
    HighlightButton* ctrl = s.toolbar().modifierButton(1);
    ASSERT_TRUE(ctrl->isVisible());
    EXPECT_EQ("Ctrl", ctrl->text());
    // A click on Ctrl sends only the down, since a one-shot key is held until the next key.
    QTest::mouseClick(ctrl, Qt::LeftButton);
    EXPECT_EQ((Records{"K+ ffe3"}), s.cc.take());
    EXPECT_TRUE(ctrl->isShowingHighlight()) << "one-shot shows lit";

    // Pressing the bar's button and sliding off before lifting leaves the bar as it was.
    QTest::mousePress(s.toolbar().modButton(), Qt::LeftButton);
    // The button toggles on press and again on a release outside it at (-20, -20), so the bar is
    // still up afterwards.
    QTest::mouseRelease(s.toolbar().modButton(), Qt::LeftButton, {}, QPoint(-20, -20));
    EXPECT_TRUE(ctrl->isVisible());

    QTest::mouseClick(s.toolbar().closeButton(), Qt::LeftButton);
    EXPECT_EQ(1, s.cc.hides);
}

TEST(ToolbarSession, TypingThroughTheInvisibleField) {
    Session s;
    QTest::mousePress(s.toolbar().keyboardButton(), Qt::LeftButton);
    QTest::mouseRelease(s.toolbar().keyboardButton(), Qt::LeftButton);
    TypingView& typing = *s.view.typingView();
    ASSERT_TRUE(typing.visible());
    EXPECT_TRUE(s.toolbar().keyboardButton()->needsHighlight());
    QPlainTextEdit* field = typing.keyboardView();
    EXPECT_EQ("iiiiiii", field->toPlainText());
    QTest::keyClicks(field, "abc");
    EXPECT_EQ((Records{"K+ 61", "K- 61", "K+ 62", "K- 62", "K+ 63", "K- 63"}), s.cc.take());
    EXPECT_EQ("abc", typing.typedTextView()->text());
    // Backspace is sent to the screen and also takes the last letter off the echo, which reads ab
    // after the arrow below.
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ((Records{"K+ ff08", "K- ff08"}), s.cc.take());
    // Left is sent on but leaves the echo unchanged.
    QTest::keyClick(field, Qt::Key_Left);
    EXPECT_EQ((Records{"K+ ff51", "K- ff51"}), s.cc.take()) << "arrows go to the screen";
    EXPECT_EQ("ab", typing.typedTextView()->text());

    // The compose box: nothing leaves until Send; Hide keeps the text.
    QTest::mouseClick(typing.typedTextView(), Qt::LeftButton);
    ASSERT_TRUE(typing.isComposingText()) << "a tap on the echo opens the compose box";
    QTest::keyClicks(typing.composeTextView(), "hi");
    EXPECT_TRUE(s.cc.take().empty());
    typing.hideButton()->click();
    typing.composeButton()->click();
    EXPECT_EQ("hi", typing.composeTextView()->toPlainText());
    // Send types each character as a down and up pair and then empties the box.
    typing.sendButton()->click();
    EXPECT_EQ((Records{"K+ 68", "K- 68", "K+ 69", "K- 69"}), s.cc.take());
    EXPECT_EQ("", typing.composeTextView()->toPlainText());
    QTest::keyClicks(typing.composeTextView(), "x");
    typing.clearButton()->click();
    EXPECT_EQ("", typing.composeTextView()->toPlainText());

    // Hiding the keyboard ends compose mode.
    s.view.setKeyboardHidden(true);
    EXPECT_FALSE(typing.isComposingText());
    EXPECT_FALSE(s.toolbar().keyboardButton()->needsHighlight());
}

TEST(ToolbarSession, PanelAndKeyboardTakeTurns) {
    Session s;
    s.view.setKeyboardHidden(false);
    // Keyboard up first, then the panel: each one shown hides the other, and the remote button's
    // highlight follows the panel.
    QTest::mousePress(s.toolbar().remoteButton(), Qt::LeftButton);
    QTest::mouseRelease(s.toolbar().remoteButton(), Qt::LeftButton);
    EXPECT_TRUE(s.view.remoteView()->isVisible());
    EXPECT_FALSE(s.view.isKeyboardVisible()) << "showing the panel hides the keyboard";
    EXPECT_TRUE(s.toolbar().remoteButton()->needsHighlight());
    s.view.setKeyboardHidden(false);
    EXPECT_FALSE(s.view.remoteView()->isVisible()) << "showing the keyboard hides the panel";
    EXPECT_FALSE(s.toolbar().remoteButton()->needsHighlight());
}

// With a mouse the panel's pages turn by its dots (a dot goes to its page, beside the dots one
// page that way) and by a drag across the panel's surface (a short one springs back).
TEST(ToolbarSession, PanelPagesTurnWithAMouse) {
    Session s;
    QTest::mouseClick(s.toolbar().remoteButton(), Qt::LeftButton);
    RemotePanelView* panel = s.view.remoteView();
    ASSERT_TRUE(panel->isVisible());
    panel->showPage(0);
    // Page turns settle over time, so each check polls for up to 2 s instead of reading the page
    // at once.
    const auto page = [&] { return s.view.remoteHandler()->currentRemotePage(); };
    const auto settlesOn = [&](int wanted) {
        return QTest::qWaitFor([&] { return page() == wanted; }, 2000);
    };
    // The dots share one row, and this y lets a click land beside them.
    const int dotsY = static_cast<int>(panel->dotCentre(0).y());

    QTest::mouseClick(panel, Qt::LeftButton, {}, panel->dotCentre(2).toPoint());
    EXPECT_TRUE(settlesOn(2)) << "the third dot";
    // x 5 on the dots' row is left of every dot, so the page goes from 2 back to 1.
    QTest::mouseClick(panel, Qt::LeftButton, {}, QPoint(5, dotsY));
    EXPECT_TRUE(settlesOn(1)) << "left of the dots: one page back";

    // The holder is 480 wide in the middle of the 800-wide panel: drag on the margin beside it.
    const auto drag = [&](int fromX, int toX) {
        // Presses, moves through the midpoint and releases, all at y 300; the margin is (800 -
        // 480) / 2 = 160 wide, so x 20 to 150 stays off the holder.
        QTest::mousePress(panel, Qt::LeftButton, {}, QPoint(fromX, 300));
        QTest::mouseMove(panel, QPoint((fromX + toX) / 2, 300));
        QTest::mouseMove(panel, QPoint(toX, 300));
        QTest::mouseRelease(panel, Qt::LeftButton, {}, QPoint(toX, 300));
    };
    // A 130-px drag to the left moves from page 1 to 2; the 30-px drag to the right below is too
    // short and leaves 2.
    drag(150, 20);
    EXPECT_TRUE(settlesOn(2)) << "a long drag to the left: the next page";
    drag(20, 50);
    EXPECT_EQ(2, page()) << "a short drag springs back";
    EXPECT_TRUE(s.cc.take().empty()) << "no key was pressed";
}

TEST(ToolbarSession, PanelKeysAndTheirRepeatStopping) {
    enum class End { Release, HidePanel, SessionEnds };
    for (End end : {End::Release, End::HidePanel, End::SessionEnds}) {
        SCOPED_TRACE(static_cast<int>(end));
        Session s;
        QTest::mousePress(s.toolbar().remoteButton(), Qt::LeftButton);
        QTest::mouseRelease(s.toolbar().remoteButton(), Qt::LeftButton);
        s.view.remoteView()->showPage(0);
        QTest::mouseClick(s.key(0, 1, 1), Qt::LeftButton);
        EXPECT_EQ((Records{"K+ ff0d", "K- ff0d"}), s.cc.take()) << "OK is Enter";

        RemoteKeyButton* up = s.key(0, 0, 1);
        // Holding Up presses it at once; the hold is then ended by a release outside the button,
        // by hiding the panel or by stopping input.
        QTest::mousePress(up, Qt::LeftButton);
        switch (end) {
            case End::Release:
                QTest::mouseRelease(up, Qt::LeftButton, {}, QPoint(-5, -5));  // outside
                break;
            case End::HidePanel:
                s.view.remoteView()->hide();
                break;
            case End::SessionEnds:
                s.view.stopInput();
                break;
        }
        // After 1.1 s a repeat would have fired had the hold gone on, so a single down and up
        // shows that each way of ending released the key once and stopped the repeat.
        QTest::qWait(1100);  // past the first repeat
        EXPECT_EQ((Records{"K+ ff52", "K- ff52"}), s.cc.take());
    }
}

TEST(ToolbarSession, OptionsShowTheSettingsAndReadTheRecordAfter) {
    FakeSettings settings;
    Session s({}, &settings);
    s.view.setKeyboardHidden(false);
    // With the keyboard up, the first click makes one advanced settings view, hides the keyboard
    // and turns the keyboard button off while the settings show.
    QTest::mouseClick(s.toolbar().optionsButton(), Qt::LeftButton);
    EXPECT_EQ(1, settings.created);
    ASSERT_NE(nullptr, s.view.settingsView());
    EXPECT_FALSE(s.view.isKeyboardVisible()) << "the keyboard goes first";
    EXPECT_FALSE(s.toolbar().keyboardButton()->isEnabled());
    // Changed while the settings show; the second click closes them, and the view then reads
    // controlsEnabled false from the settings' facts.
    settings.facts.controlsEnabled = false;
    QTest::mouseClick(s.toolbar().optionsButton(), Qt::LeftButton);
    EXPECT_EQ(nullptr, s.view.settingsView());
    EXPECT_FALSE(s.view.facts().controlsEnabled);
    EXPECT_FALSE(s.toolbar().keyboardButton()->isEnabled());
    // With controls off, a key alias sent straight to the handler still produces no key event.
    s.view.keyboardHandler()->sendKeyAlias("Esc");
    EXPECT_TRUE(s.cc.take().empty()) << "controls off: nothing leaves";
}

TEST(ToolbarSession, TouchesOnTheScreenBecomePointerEvents) {
    Session s;
    ASSERT_NE(nullptr, s.view.scrollView()->gestureEngine());
    // The click goes through the gesture engine and arrives later, so this waits up to 2 s for at
    // least two pointer events.
    QTest::mouseClick(s.view.scrollView(), Qt::RightButton, {}, QPoint(100, 100));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s.cc.pointers.size() >= 2; }, 2000));
}

TEST(ToolbarSession, Screenshot) {
    // Screenshots are saved only when this variable names a folder; otherwise the test is skipped.
    const char* dir = std::getenv("PELLAM_SCREENSHOT_DIR");
    if (!dir)
        GTEST_SKIP() << "set PELLAM_SCREENSHOT_DIR to keep screenshots";
    const QString folder = QString::fromLocal8Bit(dir);
    for (QSize size : {QSize(360, 640), QSize(1024, 768)}) {
        Session s;
        s.view.resize(size);
        QTest::mousePress(s.toolbar().modButton(), Qt::LeftButton);
        QTest::mouseRelease(s.toolbar().modButton(), Qt::LeftButton);
        QTest::mouseClick(s.toolbar().modifierButton(1), Qt::LeftButton);
        // Ctrl was made one-shot through its button; two back-to-back toggles of index 0 fall
        // inside the double-tap window and lock Shift, so both modifier looks appear.
        s.view.toolbarHandler()->toggleModifier(0);
        s.view.toolbarHandler()->toggleModifier(0);
        QTest::mousePress(s.toolbar().remoteButton(), Qt::LeftButton);
        QTest::mouseRelease(s.toolbar().remoteButton(), Qt::LeftButton);
        const QString tag = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        for (int page = 0; page < 4; ++page) {
            s.view.remoteView()->showPage(page);
            // Waits 100 ms so the page has settled before the grab; each page is saved as remote,
            // then the size tag, then the page number.
            QTest::qWait(100);
            s.view.grab().save(folder + QStringLiteral("/remote-%1-page%2.png").arg(tag).arg(page));
        }
        s.view.setKeyboardHidden(false);
        QTest::keyClicks(s.view.typingView()->keyboardView(), "typed text");
        QTest::qWait(100);
        s.view.grab().save(folder + QStringLiteral("/typing-%1.png").arg(tag));
    }
}

}  // namespace
}  // namespace pellam
