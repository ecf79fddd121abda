// Real Qt input under the offscreen platform reaches the gesture engine and the keyboard handler
// through the adapter: touches, mouse, wheel and keys, with the engine's deadlines run by Qt.
#include <memory>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "gesture_rig.h"
#include "screen/gestures/TouchInputAdapter.h"

namespace pellam {
namespace {

using Records = std::vector<std::string>;

QApplication& application() {
    static int argc = 1;
    static char name[] = "gesture_qt_adapter_test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: Qt's own devices must not outlive it at exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

QPointingDevice* touchScreenDevice() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

class InputWidget : public QWidget {
public:
    using QWidget::QWidget;
    ScrollViewInput* input = nullptr;

protected:
    bool event(QEvent* event) override {
        if (input && input->handleInputEvent(event))
            return true;
        return QWidget::event(event);
    }
};

// The engine in touch-screen mode (unless a test asks for another), so that positions show in
// the records, over a screen view placed at (20, 10) in its parent.
class QtAdapterTest : public ::testing::Test {
protected:
    explicit QtAdapterTest(InputSettings settings = test::touchScreen()) : rig(settings) {
        parent.resize(1100, 800);
        view = new InputWidget(&parent);
        view->setGeometry(20, 10, 1024, 768);
        rig.view.frame = {20, 10};
        adapter = std::make_unique<TouchInputAdapter>(view, rig.engine, rig.keyboard, rig.view);
        view->input = adapter.get();
        parent.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&parent));
        view->setFocus();
        rig.sink.clock = nullptr;  // Qt's clock runs here: records are compared unstamped
    }
    ~QtAdapterTest() override { view->input = nullptr; }  // the adapter goes before the widgets

    // Lets Qt run until the records number `count` or 2 s pass.
    bool waitForRecords(std::size_t count) {
        for (int i = 0; i < 200 && rig.sink.records.size() < count; ++i) QTest::qWait(10);
        return rig.sink.records.size() == count;
    }

    QApplication& app = application();  // before any widget
    test::GestureRig rig;
    QWidget parent;
    InputWidget* view = nullptr;
    std::unique_ptr<TouchInputAdapter> adapter;
};

TEST_F(QtAdapterTest, TouchTapClicksAtTheFingerAndReleasesOnTheQtClock) {
    QPointingDevice* device = touchScreenDevice();
    QTest::touchEvent(view, device).press(0, QPoint(100, 100));
    QTest::touchEvent(view, device).release(0, QPoint(100, 100));
    EXPECT_EQ(rig.sink.records, (Records{"P0 100,100", "P1 100,100"}));
    EXPECT_TRUE(waitForRecords(3));
    EXPECT_EQ(rig.sink.records.back(), "P0 100,100");
}

TEST_F(QtAdapterTest, TwoFingerTapRightClicks) {
    QPointingDevice* device = touchScreenDevice();
    QTest::touchEvent(view, device).press(0, QPoint(100, 100)).press(1, QPoint(200, 100));
    QTest::touchEvent(view, device).release(0, QPoint(100, 100)).release(1, QPoint(200, 100));
    EXPECT_EQ(rig.sink.records, (Records{"P4 400,300", "P0 400,300"}));
}

TEST_F(QtAdapterTest, MouseWheelAndKeys) {
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(50, 60));
    EXPECT_EQ(rig.sink.records, (Records{"P1 50,60", "P0 50,60"}));

    rig.sink.records.clear();
    QWheelEvent wheel(QPointF(50, 60), view->mapToGlobal(QPointF(50, 60)), QPoint(),
                      QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view, &wheel);
    EXPECT_EQ(rig.sink.records, (Records{"P16 50,60", "P16 50,60", "P0 50,60"}));

    rig.sink.records.clear();
    QTest::keyClick(view, Qt::Key_F7);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);  // Ctrl goes down and up around it
    QTest::keyClick(view, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(rig.sink.records, (Records{"K+ ffc4", "K- ffc4", "K+ ffe3", "K+ 63", "K- 63",
                                         "K- ffe3", "K+ 61", "K- 61"}));
}

class TrackpadQtAdapterTest : public QtAdapterTest {
protected:
    TrackpadQtAdapterTest() : QtAdapterTest(test::trackpad()) {}
};

// On a trackpad record a real mouse still points where it is: it hovers, clicks, drags and
// right-clicks at its own place; hovering keeps a one-shot modifier for the click, as a touch
// that has not begun would. A finger keeps the trackpad:
// its tap clicks where the pointer is, not under the finger.
TEST_F(TrackpadQtAdapterTest, RealMousePointsDirectlyWhileTouchesKeepTheTrackpad) {
    rig.modifiers.toggleModifier(1);  // Ctrl for the next stroke
    QMouseEvent hover(QEvent::MouseMove, QPointF(100, 100), view->mapToGlobal(QPointF(100, 100)),
                      Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &hover);
    QTest::mousePress(view, Qt::LeftButton, {}, QPoint(100, 100));
    QTest::mouseMove(view, QPoint(150, 120));
    QTest::mouseRelease(view, Qt::LeftButton, {}, QPoint(150, 120));
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(30, 40));
    EXPECT_EQ(rig.sink.records, (Records{"K+ ffe3", "P0 100,100", "P1 100,100", "P1 150,120",
                                         "K- ffe3", "P0 150,120", "P4 30,40", "P0 30,40"}));

    rig.sink.records.clear();
    QPointingDevice* device = touchScreenDevice();
    QTest::touchEvent(view, device).press(0, QPoint(300, 300));
    QTest::touchEvent(view, device).release(0, QPoint(300, 300));
    ASSERT_FALSE(rig.sink.records.empty());
    EXPECT_EQ("P1 30,40", rig.sink.records.front()) << "the tap clicks at the pointer";
}

}  // namespace
}  // namespace pellam
