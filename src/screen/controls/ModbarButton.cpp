/*
 * Remembers whether a left press began on the button. After the usual release handling, it emits
 * releasedOutside when that press ends off the button.
 */
#include "screen/controls/ModbarButton.h"

#include <QMouseEvent>

namespace pellam {

void ModbarButton::mousePressEvent(QMouseEvent* event) {
    m_touching = event->button() == Qt::LeftButton;
    HighlightButton::mousePressEvent(event);
}

void ModbarButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool wasTouching = m_touching && event->button() == Qt::LeftButton;
    const bool inside = hitButton(event->position().toPoint());
    m_touching = false;
    HighlightButton::mouseReleaseEvent(event);
    if (wasTouching && !inside)
        emit releasedOutside();
}

}  // namespace pellam
