/*
 * Draws fading spokes around the centre. A QTimer owned by the widget advances m_step every step
 * and asks for a repaint. Starting and stopping only switch that timer and repaint, and paintEvent
 * draws nothing while it is off.
 */
#include "platform/widgets/ActivityIndicator.h"

#include <QPainter>
#include <QTimer>

namespace pellam::platform {

namespace {

constexpr int kSpokes = 12;
constexpr int kStepMillis = 80;

}  // namespace

ActivityIndicator::ActivityIndicator(QWidget* parent) : QWidget(parent), m_timer(new QTimer(this)) {
    setFixedSize(sizeHint());
    m_timer->setInterval(kStepMillis);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // m_step cycles 0 to 11, so after spoke 11 the brightest spoke is spoke 0 again.
        m_step = (m_step + 1) % kSpokes;
        update();
    });
}

void ActivityIndicator::startAnimating() {
    m_timer->start();
    update();
}

void ActivityIndicator::stopAnimating() {
    m_timer->stop();
    update();
}

bool ActivityIndicator::isAnimating() const {
    return m_timer->isActive();
}

void ActivityIndicator::paintEvent(QPaintEvent*) {
    if (!isAnimating())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const qreal radius = std::min(width(), height()) / 2.0;
    QPen pen(Qt::gray);
    pen.setWidthF(radius / 4.5);
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < kSpokes; ++i) {
        // The spoke at the current step is the brightest; the ones behind it fade.
        const int age = (m_step - i + kSpokes) % kSpokes;
        QColor colour(Qt::gray);
        // Alpha falls from 1.0 at age 0 to 1 - 0.75*11/12 = 0.3125 at age 11. For example, with
        // m_step 2, spoke 5 has age (2-5+12)%12 = 9 and alpha 0.4375.
        colour.setAlphaF(1.0 - 0.75 * age / kSpokes);
        pen.setColor(colour);
        painter.setPen(pen);
        painter.save();
        painter.rotate(360.0 * i / kSpokes);
        painter.drawLine(QPointF(0, -radius * 0.45), QPointF(0, -radius * 0.9));
        painter.restore();
    }
}

}  // namespace pellam::platform
