/*
 * Draws the text elided only while the field has no focus, shows normal echo, holds text and that
 * text is too wide; otherwise QLineEdit paints as usual.
 */
#include "platform/widgets/ElidedLineEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

namespace pellam::platform {

namespace {

// QLineEdit's own room between the contents' edges and its text.
constexpr int kHorizontalMargin = 2;

}  // namespace

ElidedLineEdit::ElidedLineEdit(const QString& text, QWidget* parent) : QLineEdit(text, parent) {}

// The style's contents rectangle, less the text margins and QLineEdit's own 2 pixels on each side,
// so elided text sits where QLineEdit would draw it.
QRect ElidedLineEdit::textRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    return contents.marginsRemoved(textMargins())
        .adjusted(kHorizontalMargin, 0, -kHorizontalMargin, 0);
}

QString ElidedLineEdit::shownText() const {
    if (hasFocus() || echoMode() != QLineEdit::Normal || text().isEmpty())
        return text().isEmpty() ? placeholderText() : text();
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, textRect().width());
}

void ElidedLineEdit::paintEvent(QPaintEvent* event) {
    const QString shown = shownText();
    // A fitting or empty text leaves the painting to QLineEdit, which keeps the placeholder,
    // cursor and selection.
    if (shown == text() || text().isEmpty()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter painter(this);
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    // The field's alignment, mirrored for right-to-left, decides the horizontal place; the text is
    // centred vertically.
    const Qt::Alignment across = QStyle::visualAlignment(layoutDirection(), alignment());
    painter.drawText(textRect(),
                     static_cast<int>((across & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                     shown);
}

}  // namespace pellam::platform
