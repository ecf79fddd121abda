#include "screen/gestures/TouchInputAdapter.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>
#include <QWidget>

#include "screen/gestures/GestureEngine.h"
#include "screen/gestures/SessionControls.h"
#include "screen/gestures/TouchPoint.h"
#include "screen/input/KeyboardHandler.h"

namespace pellam {

namespace {

constexpr int kWheelNotch = 120;  // eighths of a degree
// The desktop's full-screen key toggles the session's full screen; the remote computer never
// sees it.
constexpr int kFullScreenKey = Qt::Key_F11;

const char* aliasForKey(int key) {
    switch (key) {
        case Qt::Key_Escape:
            return "Esc";
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            return "Tab";
        case Qt::Key_Backspace:
            return "Backspace";
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "Enter";
        case Qt::Key_Insert:
            return "Ins";
        case Qt::Key_Delete:
            return "Del";
        case Qt::Key_Home:
            return "Home";
        case Qt::Key_End:
            return "End";
        case Qt::Key_Left:
            return "Left";
        case Qt::Key_Up:
            return "Up";
        case Qt::Key_Right:
            return "Right";
        case Qt::Key_Down:
            return "Down";
        case Qt::Key_PageUp:
            return "PageUp";
        case Qt::Key_PageDown:
            return "PageDown";
        case Qt::Key_Space:
            return "Space";
        case Qt::Key_Shift:
            return "Shift";
        case Qt::Key_Control:
            return "Ctrl";
        case Qt::Key_Alt:
            return "Alt";
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return "Win";
        case Qt::Key_VolumeMute:
            return "Mute";
        case Qt::Key_VolumeDown:
            return "VolumeDown";
        case Qt::Key_VolumeUp:
            return "VolumeUp";
        case Qt::Key_MediaNext:
            return "NextTrack";
        case Qt::Key_MediaPrevious:
            return "PreviousTrack";
        case Qt::Key_MediaStop:
            return "Stop";
        case Qt::Key_MediaPlay:
        case Qt::Key_MediaTogglePlayPause:
            return "Play";
        default:
            break;
    }
    static const char* const kFunctionKeys[] = {"F1", "F2", "F3", "F4",  "F5",  "F6",
                                                "F7", "F8", "F9", "F10", "F11", "F12"};
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return kFunctionKeys[key - Qt::Key_F1];
    return nullptr;
}

// A typed character: a letter under a shortcut modifier (whose text Qt turns into a control
// character), or the typed text; empty when the key types nothing.
std::string typedCharacter(const QKeyEvent& event) {
    const bool shortcut =
        event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (shortcut && event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        return std::string(1, static_cast<char>('a' + (event.key() - Qt::Key_A)));
    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint())
        return {};
    return text.toStdString();
}

TouchPhase phaseOf(QEventPoint::State state) {
    switch (state) {
        case QEventPoint::State::Pressed:
            return TouchPhase::Began;
        case QEventPoint::State::Updated:
            return TouchPhase::Moved;
        case QEventPoint::State::Released:
            return TouchPhase::Ended;
        default:
            return TouchPhase::Stationary;
    }
}

}  // namespace

TouchInputAdapter::TouchInputAdapter(QWidget* view, GestureEngine& engine,
                                     KeyboardHandler& keyboard, SessionControls& session)
    : m_view(view), m_engine(engine), m_keyboard(keyboard), m_session(session) {
    m_view->setAttribute(Qt::WA_AcceptTouchEvents);
    m_view->setMouseTracking(true);  // a mouse points at the remote screen without a button
    m_view->setFocusPolicy(Qt::StrongFocus);
    m_clock.start();
    m_deadlineTimer.setSingleShot(true);
    m_deadlineTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_deadlineTimer, &QTimer::timeout, this, [this] { runDeadlines(); });
}

Millis TouchInputAdapter::clock() const {
    return Millis(m_clock.elapsed());
}

bool TouchInputAdapter::handleInputEvent(QEvent* event) {
    bool taken = false;
    switch (event->type()) {
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            taken = handleTouch(static_cast<QTouchEvent*>(event));
            break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            taken = handleMouse(static_cast<QMouseEvent*>(event));
            break;
        case QEvent::Wheel:
            taken = handleWheel(static_cast<QWheelEvent*>(event));
            break;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            taken = handleKey(static_cast<QKeyEvent*>(event));
            break;
        default:
            break;
    }
    if (taken)
        armTimer();
    return taken;
}

bool TouchInputAdapter::handleTouch(QTouchEvent* event) {
    if (event->type() == QEvent::TouchCancel) {
        m_engine.cancelTouches(clock());
        return true;
    }
    std::vector<TouchPoint> touches;
    touches.reserve(event->points().size());
    for (const QEventPoint& point : event->points()) {
        const QPointF inParent = m_view->mapToParent(point.position());
        touches.push_back({point.id(), {inParent.x(), inParent.y()}, phaseOf(point.state())});
    }
    m_engine.handleTouches(touches, clock());
    return true;
}

bool TouchInputAdapter::handleMouse(QMouseEvent* event) {
    // Mouse events that Qt made up from touches were already seen as touches.
    if (event->source() != Qt::MouseEventNotSynthesized)
        return true;
    // The middle button pans the view: its press, its release and every move while it is held
    // stay here.
    if (event->button() == Qt::MiddleButton || (event->buttons() & Qt::MiddleButton))
        return false;
    // A real mouse points directly: a move goes where it is (buttons held stay held), a press
    // and a release act there. A double click's second press is a press.
    int button = 0;
    if (event->type() != QEvent::MouseMove) {
        if (event->button() == Qt::LeftButton)
            button = 1;
        else if (event->button() == Qt::RightButton)
            button = 3;
        else
            return false;
    }
    const bool down =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    const QPointF inParent = m_view->mapToParent(event->position());
    m_engine.pointDirectlyAt({inParent.x(), inParent.y()}, button, down);
    return true;
}

bool TouchInputAdapter::handleWheel(QWheelEvent* event) {
    if (event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))
        return false;  // the view zooms on Ctrl+wheel and pans on Shift+wheel
    m_wheelTravel += event->angleDelta().y();
    while (std::abs(m_wheelTravel) >= kWheelNotch) {
        const bool down = m_wheelTravel < 0;  // turned toward the user
        m_wheelTravel += down ? kWheelNotch : -kWheelNotch;
        m_engine.sendScroll(down);
    }
    return true;
}

bool TouchInputAdapter::handleKey(QKeyEvent* event) {
    const bool press = event->type() == QEvent::KeyPress;
    if (event->key() == kFullScreenKey) {
        if (press && !event->isAutoRepeat())
            m_session.setStatusBarHidden(!m_session.isStatusBarHidden());
        return true;
    }
    if (const char* alias = aliasForKey(event->key())) {
        // Named keys and modifiers go down and up with the real key; a held key repeats its
        // presses and is released once.
        if (press)
            m_keyboard.sendKey(alias, KeyPressDown);
        else if (!event->isAutoRepeat())
            m_keyboard.sendKey(alias, KeyPressUp);
        return true;
    }
    // A character is typed whole at its press, as the on-screen keyboard types it: its release
    // may carry another text (Shift let go first), which must not release a different key.
    const std::string character = typedCharacter(*event);
    if (character.empty())
        return false;
    if (press)
        m_keyboard.sendKeyboardKey(character);
    return true;
}

void TouchInputAdapter::runDeadlines() {
    m_engine.advanceClock(clock());
    armTimer();
}

void TouchInputAdapter::armTimer() {
    const auto next = m_engine.nextDeadline();
    if (!next) {
        m_deadlineTimer.stop();
        return;
    }
    const auto wait = std::max(Millis(0), *next - clock());
    m_deadlineTimer.start(static_cast<int>(wait.count()));
}

}  // namespace pellam
