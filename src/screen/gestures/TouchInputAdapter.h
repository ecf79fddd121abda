// Turns the screen view's Qt input into the gesture engine's touch frames and the keyboard
// handler's keys: touch points as they are, in the record's pointer mode; a real mouse (not one Qt
// makes up from touches) pointing directly where it is, its left and right buttons pressed and
// released there; wheel notches as wheel steps, named keys as presses and releases and typed
// characters as typed keys. It also runs the engine's deadlines on a Qt timer, on one
// monotonic clock for frames and deadlines.
//
// What stays on this side, as a desktop's own habits: the middle button's drag and the wheel
// with Shift or Ctrl (the view pans and zooms on them; nothing reaches the remote computer, not
// even a pointer move), and F11, which toggles full screen and is never sent, pressed or
// released.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "screen/gestures/ScrollViewInput.h"
#include "screen/input/DeadlineQueue.h"

class QKeyEvent;
class QMouseEvent;
class QTouchEvent;
class QWheelEvent;
class QWidget;

namespace pellam {

class GestureEngine;
class KeyboardHandler;
class SessionControls;

class TouchInputAdapter : public QObject, public ScrollViewInput {
    Q_OBJECT

public:
    // view receives the events (touch events are switched on for it); its parent's coordinates
    // are the engine's. The owner keeps the adapter no longer than the engine, the keyboard and
    // the session's controls.
    TouchInputAdapter(QWidget* view, GestureEngine& engine, KeyboardHandler& keyboard,
                      SessionControls& session);

    bool handleInputEvent(QEvent* event) override;

private:
    bool handleTouch(QTouchEvent* event);
    bool handleMouse(QMouseEvent* event);
    bool handleWheel(QWheelEvent* event);
    bool handleKey(QKeyEvent* event);
    void runDeadlines();
    void armTimer();
    Millis clock() const;

    QWidget* m_view;
    GestureEngine& m_engine;
    KeyboardHandler& m_keyboard;
    SessionControls& m_session;
    QElapsedTimer m_clock;
    QTimer m_deadlineTimer;
    int m_wheelTravel = 0;  // eighths of a degree not yet turned into steps
};

}  // namespace pellam
