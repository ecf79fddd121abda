/*
 * Draws one remote key as a QAbstractButton and merges the different ways a touch can end into one
 * touchEnded signal. The start of a touch is Qt's own pressed signal. touchEnded comes from any
 * left-button release, on the key or off it, from a cancelled touch or lost mouse grab while the
 * key is down, and from hiding while down. Painting centres a face at kScale of the widget and
 * picks its image from the button's type and down state. It then shrinks the title's font until
 * the title fits.
 */
#include "screen/controls/RemoteKeyButton.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include "screen/controls/ScreenImages.h"

namespace pellam {

namespace {

// Keys are drawn at this part of their cell, leaving black between them.
constexpr double kScale = 0.75;
constexpr double kTitleInset = 3;  // from the key's sides
constexpr int kSmallestTitle = 8;  // pixels

}  // namespace

RemoteKeyButton::RemoteKeyButton(const RemoteButton& button, QWidget* parent)
    : QAbstractButton(parent), m_button(button) {
    // A tap on a key never takes keyboard focus.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
    setText(QString::fromStdString(button.getTitle()));
}

void RemoteKeyButton::setTitlePixelSize(int size) {
    m_titlePixelSize = size;
    update();
}

bool RemoteKeyButton::event(QEvent* event) {
    const bool takenAway =
        event->type() == QEvent::TouchCancel || event->type() == QEvent::UngrabMouse;
    if (takenAway && isDown()) {
        // The key is set up before the signal is emitted, so a later hide of the same key finds it
        // up and does not report the end again.
        setDown(false);
        emit touchEnded();
    }
    return QAbstractButton::event(event);
}

void RemoteKeyButton::mouseReleaseEvent(QMouseEvent* event) {
    QAbstractButton::mouseReleaseEvent(event);
    // Unlike clicked, this is emitted for every left-button release, wherever the pointer is,
    // after the base class has handled the release.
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
    const QSizeF size = QSizeF(this->size()) * kScale;
    // The face is centred in the widget. A 100 by 80 key gets a 75 by 60 face at (12.5, 10),
    // leaving black around it.
    const QRectF face(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    const QString image = QString::fromStdString(m_button.getImage(isDown()));
    painter.drawPixmap(face.toAlignedRect(),
                       imageNamed(image, face.toAlignedRect().size(), devicePixelRatioF()));
    // An Icon key's image does not change when pressed, so a translucent white wash over the face
    // shows the press.
    if (m_button.imageType == RemoteButton::Icon && isDown())
        painter.fillRect(face, QColor(255, 255, 255, 90));
    if (text().isEmpty())
        return;
    // A title wider than its key ("ctrl-alt-del" on a narrow phone) is drawn smaller until it
    // fits.
    QFont font(QStringLiteral("Helvetica"));
    const QRectF room = face.adjusted(kTitleInset, 0, -kTitleInset, 0);
    // The font starts at the set title size times kScale, so 24 gives 18 pixels. It shrinks by one
    // pixel while the title is wider than the inset face. At kSmallestTitle it stops shrinking,
    // even if the title still overflows.
    for (int pixels = static_cast<int>(m_titlePixelSize * kScale);; --pixels) {
        font.setPixelSize(pixels);
        if (pixels <= kSmallestTitle ||
            QFontMetricsF(font).boundingRect(room, Qt::AlignCenter, text()).width() <= room.width())
            break;
    }
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(face, Qt::AlignCenter, text());
}

}  // namespace pellam
