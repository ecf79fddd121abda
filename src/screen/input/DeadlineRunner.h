// Runs a DeadlineQueue on the Qt event loop: the queue's clock follows one monotonic clock, and a
// single-shot timer fires at the queue's next deadline. Work that may schedule deadlines goes
// through run(), which brings the clock up to now first and re-arms the timer after.
#pragma once

#include <functional>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "screen/input/DeadlineQueue.h"

namespace pellam {

class DeadlineRunner : public QObject {
    Q_OBJECT

public:
    explicit DeadlineRunner(DeadlineQueue& queue, QObject* parent = nullptr);

    void run(const std::function<void()>& work);

private:
    void runDue();
    void arm();
    Millis clock() const { return Millis(m_clock.elapsed()); }

    DeadlineQueue& m_queue;
    QElapsedTimer m_clock;
    QTimer m_timer;
};

}  // namespace pellam
