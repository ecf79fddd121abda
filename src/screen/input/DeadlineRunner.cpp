/*
 * Keeps the queue's clock on a QElapsedTimer and re-arms one single-shot timer after each piece of
 * work or timeout.
 */
#include "screen/input/DeadlineRunner.h"

#include <algorithm>

namespace pellam {

DeadlineRunner::DeadlineRunner(DeadlineQueue& queue, QObject* parent)
    : QObject(parent), m_queue(queue) {
    m_clock.start();
    m_queue.setNow(clock());
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &DeadlineRunner::runDue);
}

void DeadlineRunner::run(const std::function<void()>& work) {
    // Advancing first runs anything overdue and makes delays scheduled by work count from the
    // present.
    m_queue.advanceTo(clock());
    work();
    arm();
}

void DeadlineRunner::runDue() {
    m_queue.advanceTo(clock());
    arm();
}

void DeadlineRunner::arm() {
    const auto next = m_queue.nextDeadline();
    if (!next) {
        m_timer.stop();
        return;
    }
    // An overdue deadline gives a zero wait, so the timer fires on the next event-loop pass.
    m_timer.start(static_cast<int>(std::max<Millis::rep>(0, (*next - clock()).count())));
}

}  // namespace pellam
