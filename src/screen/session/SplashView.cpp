/*
 * Draws one pixmap centred in the widget. An endlessly looping animation rotates it, and once
 * reveal progress is set the pixmap is scaled up and faded out. The widget ignores mouse events,
 * so clicks reach whatever lies beneath it.
 */
#include "screen/session/SplashView.h"

#include <QPainter>
#include <QVariantAnimation>

#include "screen/controls/ScreenImages.h"

namespace pellam {

namespace {
constexpr int kHalfTurnMs = 5000;  // half a turn every 5 s
}  // namespace

SplashView::SplashView(QWidget* parent)
    : QWidget(parent),
      m_image(imageNamed(QStringLiteral("flindar2"), QSize(kImageSize, kImageSize),
                         devicePixelRatioF())) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_turning = new QVariantAnimation(this);
    m_turning->setDuration(kHalfTurnMs);
    m_turning->setStartValue(0.0);
    m_turning->setEndValue(180.0);
    // A loop count of -1 repeats forever, so the angle runs from 0 to 180 degrees every 5 s and
    // then starts again at 0.
    m_turning->setLoopCount(-1);
    connect(m_turning, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_angle = v.toDouble();
        update();
    });
}

void SplashView::startTurning() {
    m_turning->start();
}

void SplashView::stopTurning() {
    m_turning->stop();
}

void SplashView::setRevealProgress(double progress) {
    m_reveal = progress;
    update();
}

void SplashView::paintEvent(QPaintEvent*) {
    // Nothing is painted once reveal progress reaches 1, the fully faded end.
    if (m_image.isNull() || m_reveal >= 1)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(1.0 - m_reveal);
    // At progress 0.5 the scale is 4.5 and the opacity 0.5; at 1 the scale would be 8.
    const double scale = 1.0 + 7.0 * m_reveal;
    painter.translate(width() / 2.0, height() / 2.0);
    painter.rotate(m_angle);
    painter.scale(scale, scale);
    // Drawing at minus half the size puts the image's centre on the translated origin, so rotation
    // and scaling pivot about the widget's centre.
    painter.drawPixmap(QPointF(-kImageSize / 2.0, -kImageSize / 2.0), m_image);
}

}  // namespace pellam
