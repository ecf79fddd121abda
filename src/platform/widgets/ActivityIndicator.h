// A small spinning activity indicator in the manner of a phone's: twelve spokes that turn while it
// is animating; stopped, it draws nothing.
#pragma once

#include <QWidget>

class QTimer;

namespace pellam::platform {

class ActivityIndicator : public QWidget {
public:
    explicit ActivityIndicator(QWidget* parent = nullptr);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const;

    QSize sizeHint() const override { return {20, 20}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer* m_timer;
    int m_step = 0;
};

}  // namespace pellam::platform
