/*
 * Drives the client's task tree from the worker's queue. WakeTasks posts at most one RunTasks run,
 * and ScheduleTimeout keeps a single delayed call for the earliest deadline. RunTasks steps the
 * tasks, fires due timeouts, deletes finished ones and rearms. A weak copy of m_lifetime lets a
 * posted run, or a run in progress, see that a callback destroyed the pump and stop.
 */
#include "rendezvous/xmpp/XmppPump.h"

#include <glib.h>

#include "rendezvous/xmpp/XmppPumpNotify.h"
#include "rendezvous/xmpp/XmppSocket.h"

namespace pellam::rendezvous {

namespace {

// The tasks of the tree, parents before their children.
void collect(const XmppTaskParent& parent, std::vector<XmppTask*>& tasks)
{
    for (XmppTask* task : parent.children()) {
        tasks.push_back(task);
        collect(*task, tasks);
    }
}

}  // namespace

XmppPump::XmppPump(WorkerThread& worker, XmppPumpNotify* notify)
    : m_worker(worker), m_notify(notify), m_client(std::make_unique<XmppClient>(*this))
{
}

XmppPump::~XmppPump()
{
    m_timer.reset();
    m_client.reset();
}

void XmppPump::DoLogin(const XmppClientSettings& settings, std::unique_ptr<XmppSocket> socket)
{
    // The start state is passed on even when the client then declines to run again, because
    // OnStateChange only skips repeats.
    OnStateChange(XmppEngine::STATE_START);
    if (m_client->GetState() != XmppEngine::STATE_NONE)
        return;
    m_client->SignalStateChange.connect(this, [this](XmppEngine::State state) { OnStateChange(state); });
    m_client->Connect(settings, std::string(), std::move(socket));
}

void XmppPump::OnStateChange(XmppEngine::State state)
{
    if (state == m_state)
        return;
    m_state = state;
    if (m_notify)
        m_notify->OnStateChange(state);
}

void XmppPump::WakeTasks()
{
    if (m_wakePending)
        return;
    m_wakePending = true;
    m_worker.post([this, alive = std::weak_ptr<char>(m_lifetime)] {
        if (!alive.expired())
            RunTasks();
    });
}

void XmppPump::ScheduleTimeout(int64_t deadline)
{
    // An armed timer that falls due no later than the new deadline already covers it, so only an
    // earlier deadline replaces it.
    if (m_timer && m_timerDeadline <= deadline)
        return;
    m_timerDeadline = deadline;
    // A deadline 250 ms ahead gives a delay of 250, and one already past gives 0, so that run
    // comes at once.
    const int64_t delay = std::max<int64_t>(deadline - CurrentTime(), 0);
    m_timer = m_worker.postDelayed(Millis(delay), [this] {
        m_timer.reset();
        RunTasks();
    });
}

int64_t XmppPump::CurrentTime() const
{
    return g_get_monotonic_time() / 1000;
}

void XmppPump::RunTasks()
{
    m_wakePending = false;
    const std::weak_ptr<char> alive = m_lifetime;
    std::vector<XmppTask*> tasks;
    collect(*m_client, tasks);
    // Tasks are deleted only below, so the pointers stay valid through the steps.
    for (XmppTask* task : tasks) {
        task->Step();
        // A step can destroy the pump; the weak copy then expires and the loop stops before it
        // touches freed members.
        if (alive.expired())
            return;
    }
    const int64_t now = CurrentTime();
    for (XmppTask* task : tasks) {
        task->CheckTimeout(now);
        if (alive.expired())
            return;
    }
    m_client->DeleteDoneChildren();
    tasks.clear();
    collect(*m_client, tasks);
    bool runnable = false;
    for (XmppTask* task : tasks)
        runnable = runnable || task->IsRunnable();
    if (runnable)
        WakeTasks();  // from the queue again, so that sockets and timers are served in between
    ArmTimer();
}

void XmppPump::ArmTimer()
{
    std::vector<XmppTask*> tasks;
    collect(*m_client, tasks);
    int64_t earliest = 0;
    for (XmppTask* task : tasks) {
        // Deadline 0 means no timeout and is skipped: for deadlines 5000, 0 and 3200 the earliest
        // is 3200.
        if (task->deadline() != 0 && (earliest == 0 || task->deadline() < earliest))
            earliest = task->deadline();
    }
    if (earliest == 0) {
        m_timer.reset();
        return;
    }
    // ScheduleTimeout keeps any earlier armed timer, so a timer for another deadline is dropped
    // first; otherwise a later deadline could never replace it.
    if (m_timer && m_timerDeadline != earliest)
        m_timer.reset();
    ScheduleTimeout(earliest);
}

}  // namespace pellam::rendezvous
