// A one-line text field that, while it is not being edited, shows a text too long for it the way
// ElidedLabel does: its beginning and its end with an ellipsis in the middle, so two long names
// that differ only at the end look different. Once it has the focus it is a plain field that
// scrolls to the cursor. Only what is drawn changes: text() is always the whole text.
#pragma once

#include <QLineEdit>

namespace pellam::platform {

class ElidedLineEdit : public QLineEdit {
public:
    explicit ElidedLineEdit(const QString& text = {}, QWidget* parent = nullptr);

    // What the field shows now: the whole text (or the placeholder) while it fits, is edited or
    // is hidden behind dots; the elided text otherwise.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

}  // namespace pellam::platform
