// The network-reachability monitor: the statuses of a watched host, of the internet and of the
// local network, kept up to date in the background and announced by the notification
// "kNetworkReachabilityChangedNotification" (on the thread that started the notifier) whenever one
// of them changes. The watched host is a setting (Defaults key "ReachabilityHost"; without one the
// monitor watches kDefaultWatchedHost); tests point it at 127.0.0.1.
#pragma once

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>

#include "platform/network/Reachability.h"
#include "platform/system/RunLoop.h"

namespace pellam::platform {

class ReachabilityMonitor {
public:
    static constexpr const char* kChangedNotification = "kNetworkReachabilityChangedNotification";
    static constexpr const char* kWatchedHostKey = "ReachabilityHost";
    static constexpr const char* kDefaultWatchedHost = "example.com";

    // The process-wide monitor, watching the host that the defaults name.
    static ReachabilityMonitor& shared();

    ReachabilityMonitor();
    ~ReachabilityMonitor();
    ReachabilityMonitor(const ReachabilityMonitor&) = delete;
    ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

    void setHostToWatch(const QString& host);
    QString hostToWatch() const;

    // The statuses of the last check; never block. Before the first check all are NotReachable.
    NetworkStatus remoteHostStatus() const { return m_remoteHost; }
    NetworkStatus internetStatus() const { return m_internet; }
    NetworkStatus localNetworkStatus() const { return m_localNetwork; }
    // Whether a check has finished; until then the statuses say nothing.
    bool hasChecked() const { return m_hasChecked; }
    // Takes statuses found elsewhere as the result of a check (tests give a network's state).
    void setStatuses(NetworkStatus remoteHost, NetworkStatus internet, NetworkStatus localNetwork);

    // Checks everything now on the calling thread (host resolution may take a while); answers
    // whether a status changed. Does not post.
    bool update();

    // Checks at once and then every interval on a thread of the monitor's own, posting the change
    // notification (object and sender: this monitor) on the calling thread, which needs a running
    // loop. Returns without waiting for the first check.
    void startNotifier(Millis interval = Millis(10'000));
    void stopNotifier();

private:
    void check();

    mutable std::mutex m_mutex;
    QString m_host;
    std::atomic<NetworkStatus> m_remoteHost{NetworkStatus::NotReachable};
    std::atomic<NetworkStatus> m_internet{NetworkStatus::NotReachable};
    std::atomic<NetworkStatus> m_localNetwork{NetworkStatus::NotReachable};
    std::atomic<bool> m_hasChecked{false};
    QThread* m_notifyThread = nullptr;
    std::unique_ptr<LoopThread> m_worker;
    std::unique_ptr<Timer> m_timer;  // lives on m_worker
};

}  // namespace pellam::platform
