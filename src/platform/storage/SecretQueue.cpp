/*
 * Sends store jobs to the queue's own thread and brings their answers back to the asking thread
 * through a shared State. A job holds only a weak pointer to State, so once the queue is gone a
 * pending job does nothing. A finished job appends its answer to State's list and asks the asker
 * to run deliver, which runs the waiting answers in order. busy counts each job from perform until
 * its answer has run.
 */
#include "platform/storage/SecretQueue.h"

#include <deque>
#include <mutex>
#include <utility>

#include <QLoggingCategory>

#include "platform/storage/SecretStore.h"

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcSecretQueue, "pellam.secrets")

}  // namespace

struct SecretQueue::State {
    explicit State(SecretStore& store_) : store(store_) {}

    // Runs, in order, the answers whose jobs have ended.
    void deliver() {
        // Each answer runs outside the lock, so an answer may call perform again; busy falls only
        // after it has run, so isBusy stays true during it.
        for (;;) {
            std::function<void()> answer;
            {
                std::lock_guard lock(mutex);
                if (answers.empty())
                    return;
                answer = std::move(answers.front());
                answers.pop_front();
            }
            answer();
            std::lock_guard lock(mutex);
            --busy;
        }
    }

    SecretStore& store;
    mutable std::mutex mutex;
    std::deque<std::function<void()>> answers;  // of the jobs that ended, in order
    int busy = 0;                               // jobs asked for whose answer has not run
};

SecretQueue::SecretQueue(SecretStore& store) : m_state(std::make_shared<State>(store)) {}

SecretQueue::~SecretQueue() = default;

void SecretQueue::perform(std::function<void(SecretStore&)> job, std::function<void()> answer) {
    QThread* asker = currentThread();
    // Without a main thread, or when called from another thread, job and answer run at once and
    // busy never rises.
    if (!mainThread() || asker != mainThread()) {
        job(m_state->store);
        answer();
        return;
    }
    m_thread.start();
    {
        std::lock_guard lock(m_state->mutex);
        ++m_state->busy;
    }
    const std::weak_ptr<State> weak = m_state;
    const bool queued = performOnThread(m_thread.thread(), [weak, asker, job = std::move(job),
                                                            answer = std::move(answer)]() mutable {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        job(state->store);
        {
            std::lock_guard lock(state->mutex);
            state->answers.push_back(std::move(answer));
        }
        performOnThread(asker, [weak] {
            if (const std::shared_ptr<State> alive = weak.lock())
                alive->deliver();
        });
    });
    // A job that could not be posted gives back its count, else isBusy would stay true for good.
    if (!queued) {
        qCWarning(lcSecretQueue) << "the secret store's thread does not run; a call was dropped";
        std::lock_guard lock(m_state->mutex);
        --m_state->busy;
    }
}

bool SecretQueue::isBusy() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->busy > 0;
}

bool SecretQueue::finish(Millis bound) {
    // Calls to one thread run in the order sent: once this one has run, every job before it has.
    const bool ended =
        !m_thread.isRunning() || performOnThread(
                                     m_thread.thread(), [] {}, Wait::UntilDone, bound);
    // Runs even when the bound passed, for the answers of the jobs that did end.
    m_state->deliver();
    return ended;
}

}  // namespace pellam::platform
