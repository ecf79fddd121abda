#include "platform/widgets/ElidedLabel.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QtMath>

namespace pellam::platform {

namespace {

const QString kEllipsis = QStringLiteral("\u2026");

// The label's own margins and the style sheet's padding and border, around the text.
QSize frameAround(const QLabel& label) {
    const QMargins m = label.contentsMargins();
    return {m.left() + m.right() + 2 * label.margin(), m.top() + m.bottom() + 2 * label.margin()};
}

}  // namespace

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(text);
}

void ElidedLabel::setText(const QString& text) {
    m_fullText = text;
    updateGeometry();
    elide();
}

// Widths in fractions of a pixel, rounded up: a text given the width it asks for is not elided.
QSize ElidedLabel::sizeHint() const {
    const QFontMetricsF metrics(font());
    return QSize(qCeil(metrics.horizontalAdvance(m_fullText)), qCeil(metrics.height())) +
           frameAround(*this);
}

QSize ElidedLabel::minimumSizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal shortest = m_fullText.isEmpty() ? 0 : metrics.horizontalAdvance(kEllipsis);
    return QSize(qCeil(shortest), qCeil(metrics.height())) + frameAround(*this);
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A style sheet sets the font and the padding when the label is polished, after it was made.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
        event->type() == QEvent::ContentsRectChange) {
        updateGeometry();
        elide();
    }
}

void ElidedLabel::showEvent(QShowEvent* event) {
    QLabel::showEvent(event);
    elide();
}

void ElidedLabel::elide() {
    // Until it is shown the label has no width of its own, and holds the whole text.
    const QString shown = isVisible() ? QFontMetricsF(font()).elidedText(
                                            m_fullText, Qt::ElideMiddle, contentsRect().width())
                                      : m_fullText;
    if (shown != QLabel::text())
        QLabel::setText(shown);
    // With a mouse, the whole text is a hover away.
    setToolTip(shown == m_fullText ? QString() : m_fullText);
}

}  // namespace pellam::platform
