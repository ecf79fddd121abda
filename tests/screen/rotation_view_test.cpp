// The session view turns with its window's aspect: only where the record's rules allow it, and
// with the screen's zoom state kept across the turn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "core/bytes/FrameBuffer.h"
#include "screen/controls/RemoteHandler.h"
#include "screen/session/ScrollView.h"
#include "screen/session/VNCView.h"

namespace pellam {
namespace {

// One QApplication for the whole binary, made on first call and never destroyed. argc and argv are
// static because QApplication needs them to stay valid for its lifetime.
QApplication& app() {
    static int argc = 1;
    static char name[] = "screen_rotation_view_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Ignores every session event except revealFinished, which it counts so reveal() can wait for it.
// It always reports a connecting session and a valid server.
struct QuietController : SessionScreenEvents {
    void hideScreenView() override {}
    void acceptChangedCertificate() override {}
    void acceptSSHKey() override {}
    void setIncorrectPassword(bool) override {}
    void revealFinished() override { ++reveals; }
    bool isConnectingOrConnected() const override { return true; }
    bool isInvalidServer() const override { return false; }
    void sendPointerInput(_rfbPointerEventMsg) override {}
    void sendKeyInput(_rfbKeyEventMsg) override {}

    int reveals = 0;
};

_rfbServerInitMsg desktop(int width, int height) {
    _rfbServerInitMsg sim;
    sim.framebufferWidth = static_cast<uint16_t>(width);
    sim.framebufferHeight = static_cast<uint16_t>(height);
    sim.format.bitsPerPixel = 32;
    return sim;
}

// A session window of the given size with a 640 x 480 desktop, not yet revealed.
struct Session {
    // The view is sized, initialised and shown before the scroll view is made from the frame
    // buffer, so the screen starts in a window of its final size.
    Session(SessionFacts facts, QSize window, QSize frame = {640, 480})
        : fb("test", desktop(frame.width(), frame.height())), view(&cc, facts, nullptr) {
        view.resize(window);
        view.initView();
        view.show();
        screen = view.createScrollView(fb);
    }

    void reveal() {
        view.showView();
        // Waits up to 3 s for exactly one revealFinished, then for any turn the reveal started.
        ASSERT_TRUE(QTest::qWaitFor([&] { return cc.reveals == 1; }, 3000));
        settle();
    }
    void resizeTo(QSize size) {
        view.resize(size);
        // Waits until the resize has taken effect before settling. A resize to the current size
        // would wait on no change at all.
        ASSERT_TRUE(QTest::qWaitFor([&] { return view.size() == size; }, 2000));
        settle();
    }
    // Lets a turn's closing zoom run to its end.
    void settle() {
        // A turn ends in a zoom. The extra 20 ms lets events queued by its end be handled.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->isRotating(); }, 2000));
        QTest::qWait(20);
    }

    // Declared first, so the application exists before the frame buffer and the widgets are built.
    QApplication& application = app();
    QuietController cc;
    FrameBuffer fb;
    VNCView view;
    ScrollView* screen = nullptr;
};

SessionFacts lockedTo(int orientation) {
    SessionFacts facts;
    facts.lockRotation = true;
    facts.lockRotationOrientation = orientation;
    return facts;
}

// Orientation 1 is portrait and 3 landscape, going by the cases below. 2 is upside down and is
// refused every time.
TEST(SessionRotation, WindowAspectTurnsTheSessionWhereAllowed) {
    const QSize landscape(800, 600);
    const QSize portrait(600, 800);
    const struct {
        const char* why;
        SessionFacts facts;
        int afterReveal;    // the session's orientation once revealed in a landscape window
        int afterPortrait;  // ...and after the window is made portrait
    } kCases[] = {
        {"free: follows the window", SessionFacts{}, 3, 1},
        {"locked to landscape: stays", lockedTo(3), 3, 3},
        {"locked to portrait: never turns", lockedTo(1), 1, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s(c.facts, landscape);
        // Before the reveal only portrait is allowed.
        s.resizeTo({900, 600});
        // Not yet revealed, so a landscape window still reports portrait and refuses landscape.
        EXPECT_EQ(1, s.view.interfaceOrientation());
        EXPECT_FALSE(s.view.shouldAutorotateToInterfaceOrientation(3));
        s.resizeTo(landscape);
        s.reveal();
        EXPECT_EQ(c.afterReveal, s.view.interfaceOrientation());
        s.resizeTo(portrait);
        EXPECT_EQ(c.afterPortrait, s.view.interfaceOrientation());
        EXPECT_FALSE(s.view.shouldAutorotateToInterfaceOrientation(2)) << "never upside down";
    }
}

// While the panel is shown, a landscape window keeps portrait. Once the panel is hidden, the next
// resize turns.
TEST(SessionRotation, RemotePanelHoldsPortrait) {
    Session s({}, {600, 800});
    s.reveal();
    ASSERT_EQ(1, s.view.interfaceOrientation());
    ASSERT_NE(nullptr, s.view.remoteHandler());
    s.view.remoteHandler()->toggleRemote();
    s.resizeTo({800, 600});
    EXPECT_EQ(1, s.view.interfaceOrientation());
    s.view.remoteHandler()->toggleRemote();
    // 900 x 600 differs from the current 800 x 600, so a real resize happens and the turn is
    // judged again.
    s.resizeTo({900, 600});
    EXPECT_EQ(3, s.view.interfaceOrientation()) << "a later resize turns once the panel is gone";
}

// A zoom at fit-best is fitted again to each new shape, while a free zoom keeps its factor.
// contentZoom must match zoomFactor once the layout is rebuilt.
TEST(SessionRotation, TurnKeepsTheZoomState) {
    Session s({}, {800, 600});
    s.reveal();
    // The first zoom fits best; after turns it still fits best in each shape.
    EXPECT_DOUBLE_EQ(s.screen->zoomModel().fitBest(), s.screen->zoomFactor());
    // Resized directly, not through resizeTo, so the turn can be seen still running before
    // settle().
    s.view.resize(600, 800);
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.height() == 800; }, 2000));
    EXPECT_EQ(1, s.view.interfaceOrientation());
    EXPECT_TRUE(s.screen->isRotating()) << "the turn ends in a short zoom";
    s.settle();
    EXPECT_DOUBLE_EQ(s.screen->zoomModel().fitBest(), s.screen->zoomFactor());
    EXPECT_DOUBLE_EQ(s.screen->zoomFactor(), s.screen->contentZoom()) << "laid out anew";

    // A free zoom is kept.
    s.screen->doZoom(1.9);
    s.screen->doZoomFinal();
    ASSERT_DOUBLE_EQ(1.9, s.screen->zoomFactor());
    s.resizeTo({800, 600});
    EXPECT_EQ(3, s.view.interfaceOrientation());
    EXPECT_DOUBLE_EQ(1.9, s.screen->zoomFactor());
    EXPECT_DOUBLE_EQ(1.9, s.screen->contentZoom());
}

// The window starts portrait. A reveal turns it landscape when the lock asks for landscape, or
// when a type 3 computer has a wider frame than tall.
TEST(SessionRotation, RevealTurnsTheWindow) {
    const struct {
        const char* why;
        SessionFacts facts;
        QSize frame;
        bool turnsToLandscape;
    } kCases[] = {
        {"locked to landscape", lockedTo(3), {640, 480}, true},
        {"locked to portrait", lockedTo(1), {640, 480}, false},
        {"landscape touch panel",
         [] {
             SessionFacts f;
             f.computerType = 3;
             return f;
         }(),
         {1024, 768},
         true},
        {"portrait touch panel",
         [] {
             SessionFacts f;
             f.computerType = 3;
             return f;
         }(),
         {768, 1024},
         false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Session s(c.facts, {600, 800}, c.frame);
        s.reveal();
        if (c.turnsToLandscape) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.view.width() > s.view.height(); }, 2000));
            s.settle();
            EXPECT_NE(1, s.view.interfaceOrientation());
        } else {
            // Nothing is awaited here, so a short pause gives an unwanted turn the chance to
            // appear before the size is checked.
            QTest::qWait(50);
            EXPECT_EQ(QSize(600, 800), s.view.size());
            EXPECT_EQ(1, s.view.interfaceOrientation());
        }
    }
}

}  // namespace
}  // namespace pellam
