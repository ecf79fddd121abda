// The secret store's calls off the asking thread: each job runs on a thread of the queue's own
// with the store, one at a time and in the order asked for, and its answer then runs on the
// thread that asked, when that thread's loop comes to it, the answers in the same order. A job may
// wait as long as the user takes to answer a keyring's prompt: nothing cancels it, and the asking
// thread (the main thread: the screens) goes on meanwhile. Where the asking thread has no loop to
// run answers (no application object), job and answer run at once on the asking thread.
//
// A job reads and writes the store only; what it finds reaches the asking thread through the
// state the two share (captured by both), never through the asker's objects.
#pragma once

#include <functional>
#include <memory>

#include "platform/system/RunLoop.h"

namespace pellam::platform {

class SecretStore;

class SecretQueue {
public:
    explicit SecretQueue(SecretStore& store);
    // Waits, bounded, for the job that runs; answers that have not run are dropped.
    ~SecretQueue();
    SecretQueue(const SecretQueue&) = delete;
    SecretQueue& operator=(const SecretQueue&) = delete;

    void perform(std::function<void(SecretStore&)> job, std::function<void()> answer);
    // A job is waiting or running, or its answer has not run yet.
    bool isBusy() const;
    // Runs, on the calling thread (the one that asks), the answers of every job asked for so far,
    // after waiting for those jobs; false when the bound passed first (the answers of the jobs
    // that ended run all the same).
    bool finish(Millis bound);

private:
    struct State;
    std::shared_ptr<State> m_state;
    LoopThread m_thread{"secrets"};
};

}  // namespace pellam::platform
