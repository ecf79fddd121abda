/*
 * Paints a toolbar button from named images: a background, then a highlight, then its image and
 * its title. All of these are drawn inside the picture rect, which setPictureSize centres in the
 * button. The kind of highlight drawn depends on whether a background is set. Each setter calls
 * update(), so the next paint shows the change.
 */
#include "screen/controls/HighlightButton.h"

#include <algorithm>

#include <QPainter>

#include "screen/controls/ScreenImages.h"

namespace pellam {

HighlightButton::HighlightButton(QWidget* parent) : QAbstractButton(parent) {
    // The button never takes keyboard focus from the screen when tapped.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_AcceptTouchEvents);
}

void HighlightButton::setNeedsHighlight(bool on) {
    // Repaints only when the value really changes.
    if (m_needsHighlight == on)
        return;
    m_needsHighlight = on;
    update();
}

void HighlightButton::setShowSystemHighlight(bool on) {
    m_showSystemHighlight = on;
    update();
}

bool HighlightButton::isShowingHighlight() const {
    // While following the finger, the button lights when pressed or when needsHighlight is on;
    // otherwise only needsHighlight counts.
    return m_showSystemHighlight ? isDown() || m_needsHighlight : m_needsHighlight;
}

void HighlightButton::setImageName(const QString& name) {
    m_imageName = name;
    update();
}

void HighlightButton::setBackgroundName(const QString& name) {
    m_backgroundName = name;
    update();
}

QSize HighlightButton::sizeHint() const {
    return m_preferredSize;
}

void HighlightButton::setPictureSize(QSize size) {
    m_pictureSize = size;
    update();
}

QRect HighlightButton::pictureRect() const {
    if (!m_pictureSize.isValid())
        return rect();
    // Capped at the button's size and centred: a 40 by 40 picture in a 50 by 44 button sits at (5,
    // 2).
    const QSize size = m_pictureSize.boundedTo(this->size());
    return {QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size};
}

void HighlightButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double dpr = devicePixelRatioF();
    const QRect area = pictureRect();
    if (!m_backgroundName.isEmpty())
        painter.drawPixmap(area, imageNamed(m_backgroundName, area.size(), dpr));
    if (isShowingHighlight() && !m_backgroundName.isEmpty()) {
        // A key held for the next key only: lit amber, so it reads apart from up and locked.
        painter.setPen(QPen(QColor(255, 170, 0), 2));
        painter.setBrush(QColor(255, 190, 40, 150));
        painter.drawRoundedRect(QRectF(area).adjusted(1.5, 1.5, -1.5, -1.5), 7, 7);
    } else if (isShowingHighlight()) {
        // The glow of a highlighted item: a soft white light behind its face.
        QRadialGradient glow(QRectF(area).center(), std::min(area.width(), area.height()) * 0.6);
        glow.setColorAt(0, QColor(255, 255, 255, 150));
        glow.setColorAt(1, QColor(255, 255, 255, 0));
        painter.fillRect(area, glow);
    }
    // Only the image and title dim when disabled; the background and highlight are already painted
    // at full opacity.
    if (!isEnabled())
        painter.setOpacity(0.35);
    if (!m_imageName.isEmpty()) {
        // A square 8 pixels smaller than the shorter side, nudged one pixel right and down: 32 for
        // a 40 by 44 area.
        const int side = std::min(area.width(), area.height()) - 8;
        const QRect face(area.center().x() - side / 2 + 1, area.center().y() - side / 2 + 1, side,
                         side);
        painter.drawPixmap(face, imageNamed(m_imageName, face.size(), dpr));
    }
    if (!text().isEmpty()) {
        painter.setPen(Qt::black);
        painter.setFont(font());
        painter.drawText(area, Qt::AlignCenter, text());
    }
}

}  // namespace pellam
