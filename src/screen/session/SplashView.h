// The splash shown while a session connects: our drawing "flindar2", turning slowly until the
// first picture, then growing and fading away as the screen fades in.
#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

namespace pellam {

class SplashView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kImageSize = 160;  // points

    explicit SplashView(QWidget* parent);

    void startTurning();
    void stopTurning();
    // 0 to 1: the image grows to 8 times its size and fades to nothing.
    void setRevealProgress(double progress);
    double revealProgress() const { return m_reveal; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPixmap m_image;
    double m_angle = 0;  // degrees
    double m_reveal = 0;
    QVariantAnimation* m_turning = nullptr;
};

}  // namespace pellam
