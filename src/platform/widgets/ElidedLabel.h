// A one-line label for a text that may be longer than the room it gets (a computer's name, an
// address, a screen's title): it shows the beginning and the end of the text with an ellipsis in
// the middle in place of what does not fit, so two long names that differ only at the end still
// look different, and asks its layout for the whole text's width but needs only the ellipsis', so
// a long text never widens its screen. text() is what is shown; fullText() the whole text.
#pragma once

#include <QLabel>

namespace pellam::platform {

class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(const QString& text = {}, QWidget* parent = nullptr);

    // Hides QLabel::setText: the label keeps the whole text and shows what fits.
    void setText(const QString& text);
    const QString& fullText() const { return m_fullText; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_fullText;
};

}  // namespace pellam::platform
