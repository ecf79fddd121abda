// Signs in again after an unexpected close, waiting 10 s, then twice as long after each further
// close (at most 180 s), until a sign-on resets the wait. A close on request (0), rejected
// credentials (4), a missing user name (12) and a configuration fetch stopped by a sign-out
// (13 with subcode 6) end the attempts instead. Runs on the worker thread of its target; only a
// controller that asks for automatic reconnection wires one, and this program does not.
#pragma once

#include <memory>

#include "rendezvous/ReconnectTarget.h"
#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/runtime/WorkerThread.h"

namespace pellam::rendezvous {

class ReconnectManager : public SlotOwner {
public:
    static constexpr Millis kFirstDelay{10000};
    static constexpr Millis kLongestDelay{180000};

    explicit ReconnectManager(WorkerThread& worker) : m_worker(worker) {}

    // Serves target from now on: connects to its close and sign-on signals.
    void ReconnectOnDisconnect(ReconnectTarget* target);

    void OnXmppSignOn();
    void OnXmppClose(int error, int subcode);
    // The delayed re-login: signs in again when the target is disconnected (engine state 0 or 4)
    // and has a saved login; otherwise does nothing.
    void OnMessage();

    // The wait before the next attempt that a close would schedule.
    Millis lastReconnectionDelay() const { return m_lastReconnectionDelay; }
    bool isReconnectScheduled() const { return m_pending && m_pending->isPending(); }

private:
    WorkerThread& m_worker;
    ReconnectTarget* m_target = nullptr;
    Millis m_lastReconnectionDelay = kFirstDelay;
    std::unique_ptr<WorkerThread::DelayedCall> m_pending;
};

}  // namespace pellam::rendezvous
