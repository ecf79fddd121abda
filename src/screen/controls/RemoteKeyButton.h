// One key of the remote-control panel on screen: its background image and title, drawn at 0.75
// of its cell in portrait. Touch down (pressed) and its end are reported; the end comes whether
// the finger lifts on the key or off it, the touch is cancelled or the key is hidden while held,
// so no repeat outlives the finger.
#pragma once

#include <QAbstractButton>

#include "screen/controls/RemoteButton.h"

namespace pellam {

class RemoteKeyButton : public QAbstractButton {
    Q_OBJECT

public:
    RemoteKeyButton(const RemoteButton& button, QWidget* parent);

    void setTitlePixelSize(int size);

signals:
    // The finger lifted, on the key or off it, or the touch was taken away.
    void touchEnded();

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    const RemoteButton& m_button;
    int m_titlePixelSize = 24;
};

}  // namespace pellam
