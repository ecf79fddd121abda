// Runs one XMPP login on a worker thread: owns the client (and so its tasks), passes the client's
// state changes to a listener, and steps the tasks from messages of the worker thread: at once when
// woken, and when the earliest task timeout falls due (monotonic clock). Made, used and destroyed
// on the worker thread; an object that must go away inside one of its callbacks is handed to the
// worker's dispose queue instead.
#pragma once

#include <cstdint>
#include <memory>

#include "rendezvous/runtime/SlotOwner.h"
#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/xmpp/XmppClient.h"
#include "rendezvous/xmpp/XmppEngine.h"

namespace pellam::rendezvous {

class XmppPumpNotify;
class XmppSocket;
struct XmppClientSettings;

class XmppPump : public SlotOwner {
public:
    XmppPump(WorkerThread& worker, XmppPumpNotify* notify);
    ~XmppPump();

    XmppClient* client() { return m_client.get(); }
    WorkerThread& worker() const { return m_worker; }
    XmppEngine::State state() const { return m_state; }

    // Passes the state start on, then starts the client's sign-in over socket (a new XmppSocket).
    // A client that has run before is not started again.
    void DoLogin(const XmppClientSettings& settings, std::unique_ptr<XmppSocket> socket);
    void OnStateChange(XmppEngine::State state);

    // Asks for a run of the tasks from the worker's queue (one run however often it is asked).
    void WakeTasks();
    // Makes sure the tasks run no later than deadline (CurrentTime's clock).
    void ScheduleTimeout(int64_t deadline);
    // Milliseconds of the monotonic clock.
    int64_t CurrentTime() const;
    // Steps every runnable task once, fires the timeouts that fell due, and deletes finished tasks.
    void RunTasks();

private:
    void ArmTimer();

    WorkerThread& m_worker;
    XmppPumpNotify* m_notify;
    XmppEngine::State m_state = XmppEngine::STATE_NONE;
    std::unique_ptr<XmppClient> m_client;
    bool m_wakePending = false;
    std::unique_ptr<WorkerThread::DelayedCall> m_timer;
    int64_t m_timerDeadline = 0;
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

}  // namespace pellam::rendezvous
