#include "platform/widgets/FingerScroll.h"

#include <utility>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>
#include <QScroller>

namespace pellam::platform {

void FingerScroll::enable(QAbstractScrollArea* area) {
    new FingerScroll(area->viewport());
}

FingerScroll::FingerScroll(QWidget* viewport)
    : QObject(viewport), m_viewport(viewport), m_scroller(QScroller::scroller(viewport)) {
    // The events go to the widgets inside the area, which change as their screens rebuild: the
    // application's filter sees them all, and this one keeps to its own area.
    qApp->installEventFilter(this);
}

bool FingerScroll::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    if (mouse.source() != Qt::MouseEventSynthesizedByQt || mouse.button() > Qt::LeftButton)
        return false;
    // Each event passes here first for the window, then for the widget under the finger and for
    // every parent it is handed on to while ignored: a stroke starts at the first press seen for
    // a widget in the area, and the rest is decided on the first sight of each event. The press
    // of a second tap in quick succession reaches the widget as a double click.
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* receiver = qobject_cast<QWidget*>(watched);
            if (!receiver) {
                // The window's sight of a new stroke: one still under way lost its release (a
                // cancelled touch, a window that went), and ends here.
                if (std::exchange(m_stroke, Stroke::None) != Stroke::None)
                    m_scroller->stop();
                return false;
            }
            if (m_stroke != Stroke::None ||
                (receiver != m_viewport && !m_viewport->isAncestorOf(receiver)))
                return false;
            return press(receiver, mouse);
        }
        case QEvent::MouseMove:
            return m_stroke != Stroke::None && move(mouse);
        default:
            return m_stroke != Stroke::None && release(mouse);
    }
}

bool FingerScroll::press(QWidget* receiver, const QMouseEvent& event) {
    const bool flying = m_scroller->state() == QScroller::Scrolling;
    m_scroller->handleInput(QScroller::InputPress,
                            m_viewport->mapFromGlobal(event.globalPosition()), event.timestamp());
    if (flying) {
        m_stroke = Stroke::Stopping;
        return true;
    }
    m_stroke = Stroke::Deciding;
    m_pressed = receiver;
    return false;
}

bool FingerScroll::move(const QMouseEvent& event) {
    if (m_stroke == Stroke::Passing)
        return false;
    m_scroller->handleInput(QScroller::InputMove, m_viewport->mapFromGlobal(event.globalPosition()),
                            event.timestamp());
    switch (m_scroller->state()) {
        case QScroller::Dragging:
            if (m_stroke == Stroke::Deciding)
                letGoOfThePress();
            m_stroke = Stroke::Scrolling;
            return true;
        case QScroller::Inactive:  // not the way the area scrolls, or nothing to scroll
            if (m_stroke == Stroke::Deciding)
                m_stroke = Stroke::Passing;
            return m_stroke != Stroke::Passing;
        default:
            return m_stroke != Stroke::Deciding;
    }
}

bool FingerScroll::release(const QMouseEvent& event) {
    const Stroke stroke = std::exchange(m_stroke, Stroke::None);
    m_pressed = nullptr;
    if (stroke == Stroke::Passing)
        return false;
    m_scroller->handleInput(QScroller::InputRelease,
                            m_viewport->mapFromGlobal(event.globalPosition()), event.timestamp());
    return stroke != Stroke::Deciding;
}

void FingerScroll::letGoOfThePress() {
    if (!m_pressed)
        return;
    const QPointF farAway(-QWIDGETSIZE_MAX, -QWIDGETSIZE_MAX);
    QMouseEvent release(QEvent::MouseButtonRelease, farAway, farAway, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(m_pressed, &release);
    m_pressed = nullptr;
}

}  // namespace pellam::platform
