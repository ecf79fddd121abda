// A finger on a touch screen, for widget tests under the offscreen platform: a stroke of touch
// points through Qt's whole delivery (gestures, scrollers, the mouse events Qt makes of touches).
#pragma once

#include <QPoint>
#include <QPointingDevice>
#include <QTest>
#include <QWidget>

namespace pellam::test {

inline QPointingDevice* touchScreen() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

enum class Lift { AfterRest, Flying };

// A stroke from `from` by `by` over `steps` moves 16 ms apart, in the window's coordinates (no
// steps: a tap). By default the finger rests a moment before it lifts, so that nothing flies on;
// a flick lifts while it moves.
inline void stroke(QWidget* window, QPoint from, QPoint by, int steps,
                   Lift lift = Lift::AfterRest) {
    QTest::touchEvent(window, touchScreen()).press(0, from, window);
    for (int i = 1; i <= steps; ++i) {
        QTest::qWait(16);
        QTest::touchEvent(window, touchScreen()).move(0, from + by * i / steps, window);
    }
    if (steps > 0 && lift == Lift::AfterRest)
        QTest::qWait(200);
    QTest::touchEvent(window, touchScreen()).release(0, from + by, window);
}

}  // namespace pellam::test
