/*
 * Keeps the three statuses in atomics, so readers on any thread never block; the watched host sits
 * behind a mutex. startNotifier runs a worker loop whose repeating timer calls check. check calls
 * update and, only when something changed, queues the notification onto the thread that started
 * the notifier. stopNotifier removes the timer on the worker's own thread before the worker is
 * freed.
 */
#include "platform/network/ReachabilityMonitor.h"

#include "platform/storage/Defaults.h"
#include "platform/system/NotificationCenter.h"

namespace pellam::platform {

ReachabilityMonitor& ReachabilityMonitor::shared()
{
    // Made once, even when first calls race, and never deleted. The watched host is read from the
    // defaults at that moment; an empty or missing setting means the default host.
    static ReachabilityMonitor* monitor = [] {
        auto* m = new ReachabilityMonitor;  // lives for the process; its worker must not outlive Qt
        QString host = Defaults::standard().textSetting(QString::fromLatin1(kWatchedHostKey));
        m->setHostToWatch(host.isEmpty() ? QString::fromLatin1(kDefaultWatchedHost) : host);
        return m;
    }();
    return *monitor;
}

ReachabilityMonitor::ReachabilityMonitor() = default;

ReachabilityMonitor::~ReachabilityMonitor() { stopNotifier(); }

void ReachabilityMonitor::setHostToWatch(const QString& host)
{
    std::lock_guard lock(m_mutex);
    m_host = host;
}

QString ReachabilityMonitor::hostToWatch() const
{
    std::lock_guard lock(m_mutex);
    return m_host;
}

bool ReachabilityMonitor::update()
{
    NetworkStatus host = Reachability::hostStatus(hostToWatch());
    NetworkStatus internet = Reachability::internetStatus();
    NetworkStatus local = Reachability::localNetworkStatus();
    // Each exchange is written before the ||, so every status is stored even after an earlier one
    // has already changed.
    bool changed = m_remoteHost.exchange(host) != host;
    changed = m_internet.exchange(internet) != internet || changed;
    changed = m_localNetwork.exchange(local) != local || changed;
    m_hasChecked = true;
    return changed;
}

void ReachabilityMonitor::setStatuses(NetworkStatus remoteHost, NetworkStatus internet,
                                      NetworkStatus localNetwork)
{
    m_remoteHost = remoteHost;
    m_internet = internet;
    m_localNetwork = localNetwork;
    m_hasChecked = true;
}

void ReachabilityMonitor::check()
{
    if (!update())
        return;
    performOnThread(m_notifyThread, [this] {
        NotificationCenter::defaultCenter().post(QString::fromLatin1(kChangedNotification), this, {},
                                                 this);
    });
}

void ReachabilityMonitor::startNotifier(Millis interval)
{
    stopNotifier();
    // Recorded before the worker starts, so the very first check already posts to this thread.
    m_notifyThread = currentThread();
    m_worker = std::make_unique<LoopThread>("reachability");
    m_worker->start();
    performOnThread(m_worker->thread(), [this, interval] {
        m_timer = Timer::repeating(interval, [this] { check(); });
        check();
    });
}

void ReachabilityMonitor::stopNotifier()
{
    if (!m_worker)
        return;
    // Waits until the timer is gone on its own thread, so no check runs once this returns; only
    // then is the worker freed.
    performOnThread(m_worker->thread(), [this] { m_timer.reset(); }, Wait::UntilDone);
    m_worker.reset();
}

}  // namespace pellam::platform
