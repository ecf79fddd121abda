// Scroll areas that a finger scrolls, as a phone's tables do: a drag along the direction the area
// scrolls moves its content and a flick carries it on; a touch on flying content stops it and
// taps nothing. A tap, a drag across that direction (a swipe to delete, a slider) and any real
// mouse stay with the widgets under them.
//
// It watches the mouse events Qt makes of touches inside the area and hands them to Qt's scroller
// (QScroller::handleInput), which decides between a scroll and anything else. The widget under
// the finger has the press meanwhile; once the drag scrolls, it gets a release far outside
// itself, as when a finger slides off a button, and lets go without a click, and the rest of the
// stroke is the scroller's. (Qt's own touch gesture for the scroller swallows the press of a drag
// it then leaves, which loses the swipe to delete.)
#pragma once

#include <QObject>
#include <QPointer>

class QAbstractScrollArea;
class QMouseEvent;
class QScroller;
class QWidget;

namespace pellam::platform {

class FingerScroll : public QObject {
public:
    // The helper belongs to the area's viewport.
    static void enable(QAbstractScrollArea* area);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the stroke under way stands.
    enum class Stroke {
        None,
        Deciding,   // the widget under the finger has the press; the scroller watches
        Scrolling,  // the scroller's: the widget let go
        Passing,    // not a scroll: the widget's
        Stopping,   // it stopped flying content; the press went to nobody
    };

    explicit FingerScroll(QWidget* viewport);
    bool press(QWidget* receiver, const QMouseEvent& event);
    bool move(const QMouseEvent& event);
    bool release(const QMouseEvent& event);
    void letGoOfThePress();

    QWidget* m_viewport;
    QScroller* m_scroller;
    Stroke m_stroke = Stroke::None;
    QPointer<QWidget> m_pressed;  // the widget that had the press
};

}  // namespace pellam::platform
