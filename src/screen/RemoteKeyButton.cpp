/*
 * Draws one remote-control key, its image and title at three quarters of its cell, and emits
 * touchEnded when a press ends by release, by a cancelled touch, by a lost mouse grab or by the
 * key being hidden.
 */
#include "screen/RemoteKeyButton.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include "screen/ScreenImages.h"

namespace pellam {

namespace {

// Keys are drawn at this part of their cell, leaving black between them.
constexpr double kScale = 0.75;

}  // namespace

RemoteKeyButton::RemoteKeyButton(const RemoteButton& button, QWidget* parent)
    : QAbstractButton(parent), m_button(button) {
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setText(QString::fromStdString(button.getTitle()));
}

void RemoteKeyButton::setTitlePixelSize(int size) {
    m_titlePixelSize = size;
    update();
}

bool RemoteKeyButton::event(QEvent* event) {
    // These end a press with no release event, so the down state is cleared and touchEnded is sent
    // here instead.
    const bool takenAway =
        event->type() == QEvent::TouchCancel || event->type() == QEvent::UngrabMouse;
    if (takenAway && isDown()) {
        setDown(false);
        emit touchEnded();
    }
    return QAbstractButton::event(event);
}

void RemoteKeyButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    // The base class has already updated the down state; only a left-button release counts as the
    // end of a touch.
    if (event->button() == Qt::LeftButton)
        emit touchEnded();
}

void RemoteKeyButton::hideEvent(QHideEvent* event) {
    if (isDown()) {
        setDown(false);
        emit touchEnded();
    }
    QAbstractButton::hideEvent(event);
}

void RemoteKeyButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Example: a 100 by 80 cell gives a 75 by 60 face placed at (12.5, 10).
    const QSizeF size = QSizeF(this->size()) * kScale;
    const QRectF face(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const QString image = QString::fromStdString(m_button.getImage(isDown()));
    painter.drawPixmap(face.toAlignedRect(),
                       imageNamed(image, face.toAlignedRect().size(), devicePixelRatioF()));
    // Only Icon images get the white wash while down.
    if (m_button.imageType == RemoteButton::Icon && isDown())
        painter.fillRect(face, QColor(255, 255, 255, 90));
    if (text().isEmpty())
        return;
    QFont font(QStringLiteral("Helvetica"));
    // The title scales with the face but never goes below 8 pixels: a size of 20 gives 15, and a
    // size of 6 gives 8.
    font.setPixelSize(std::max(8, static_cast<int>(m_titlePixelSize * kScale)));
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(face, Qt::AlignCenter, text());
}

}  // namespace pellam
