// A toolbar button whose highlight shows a state (a panel shown, a modifier held) rather than the
// finger: while showSystemHighlight is off it shows needsHighlight whatever the finger does.
// Its face is one of our images, drawn over an optional background image, with an optional title.
// The picture may be drawn smaller than the button, in its middle: a finger still hits the whole
// button.
#pragma once

#include <QAbstractButton>
#include <QString>

namespace pellam {

class HighlightButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit HighlightButton(QWidget* parent = nullptr);

    void setNeedsHighlight(bool on);
    bool needsHighlight() const { return m_needsHighlight; }
    // Follow the finger instead (the options button while it is pressed).
    void setShowSystemHighlight(bool on);
    bool isShowingHighlight() const;

    void setImageName(const QString& name);
    void setBackgroundName(const QString& name);
    void setTitleFont(const QFont& font) { setFont(font); }
    QSize sizeHint() const override;
    void setPreferredSize(QSize size) { m_preferredSize = size; }
    // The size of the picture (background, image and title); none: the whole button.
    void setPictureSize(QSize size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect pictureRect() const;

    bool m_needsHighlight = false;
    bool m_showSystemHighlight = false;
    QString m_imageName;
    QString m_backgroundName;
    QSize m_preferredSize{50, 44};
    QSize m_pictureSize;
};

}  // namespace pellam
