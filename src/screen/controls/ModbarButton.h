// The toolbar button of the modifier bar. It acts on touch down and again when a touch ends
// outside it, so sliding off before lifting takes the toggle back.
#pragma once

#include "screen/controls/HighlightButton.h"

namespace pellam {

class ModbarButton : public HighlightButton {
    Q_OBJECT

public:
    explicit ModbarButton(QWidget* parent = nullptr) : HighlightButton(parent) {}

signals:
    void releasedOutside();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool m_touching = false;  // a press began on the button (it may have slid off since)
};

}  // namespace pellam
