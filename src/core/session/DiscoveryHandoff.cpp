/*
 * Gathers the browser's found-and-lost reports into batches and passes the records of the current
 * peers to a hand-off callback, skipping a batch while the session-peer check answers true. Start
 * and stop flip a flag under the lock, so repeating either call changes nothing. The object is the
 * browser's delegate from construction until destruction. The first report arms a single-shot
 * timer, later reports return early while it exists, and the timer's callback collects the
 * records. whyNotDiscovering turns the browser's recorded start failure into the text the tab
 * shows.
 */
#include "core/session/DiscoveryHandoff.h"

#include <QDebug>

#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"

namespace pellam {

DiscoveryHandoff::DiscoveryHandoff(std::function<bool()> sessionPeerExists,
                                   std::function<void(const Records&)> handOff)
    : m_sessionPeerExists(std::move(sessionPeerExists)), m_handOff(std::move(handOff)) {
    m_client.setDelegate(this);
}

DiscoveryHandoff& DiscoveryHandoff::shared() {
    // Never destroyed: the browser's callbacks may still be queued when the process ends.
    static DiscoveryHandoff* const shared = new DiscoveryHandoff(
        [] {
            // This is asked at the end of each batch rather than once, so a session that starts
            // after the object was built still holds batches back.
            return ConnectionManager::sharedManager()
                .connectionController()
                .isConnectingOrConnected();
        },
        [](const Records& records) { ServerManager::sharedManager().serversDiscovered(records); });
    return *shared;
}

DiscoveryHandoff::~DiscoveryHandoff() {
    // Detaching before the members are torn down means any later report from the browser finds no
    // delegate.
    m_client.setDelegate(nullptr);
}

namespace {

constexpr const char* kNoDaemonText =
    "Finding computers on the local network needs the Avahi daemon, which is not running. Start "
    "it (systemctl start avahi-daemon), or install the package avahi-daemon.";
constexpr const char* kUnavailableText =
    "Computers on the local network cannot be found: the Avahi daemon answered \"%1\".";

}  // namespace

void DiscoveryHandoff::startLookingForBonjourServers() {
    std::lock_guard lock(m_mutex);
    // A second start while browsing returns without calling the browser again.
    if (m_isLookingForServers)
        return;
    m_isLookingForServers = true;
    // Without the system's discovery service the Discovered tab says so (whyNotDiscovering).
    if (!m_client.startDiscoveringServersWithIdentifier(kServiceIdentifier))
        qWarning("Local-network discovery did not start");
}

QString DiscoveryHandoff::whyNotDiscovering() const {
    std::lock_guard lock(m_mutex);
    const auto& failure = m_client.startFailure();
    // A start failure left over after a stop gives no text, because the tab only explains while it
    // is meant to be browsing.
    if (!m_isLookingForServers || !failure)
        return {};
    // The missing-daemon case gets the fixed instructions; any other failure quotes the daemon's
    // own reason into %1.
    if (failure->daemonNotRunning)
        return platform::localizedString(QString::fromLatin1(kNoDaemonText));
    return platform::localizedString(QString::fromLatin1(kUnavailableText))
        .arg(QString::fromStdString(failure->reason));
}

void DiscoveryHandoff::stopLookingForBonjourServers() {
    std::lock_guard lock(m_mutex);
    if (!m_isLookingForServers)
        return;
    m_isLookingForServers = false;
    m_client.stopDiscoveringServers();
}

bool DiscoveryHandoff::isLookingForServers() const {
    std::lock_guard lock(m_mutex);
    return m_isLookingForServers;
}

void DiscoveryHandoff::gameClientDidUpdateOnlineServers(BonjourBrowser&) {
    // A report that arrives while the timer is armed joins its batch. With reports at 0, 30 and 90
    // ms, one hand-off runs at about 100 ms.
    if (m_bonjourUpdateTimer)
        return;
    m_bonjourUpdateTimer = platform::Timer::singleShot(kCoalesceInterval, [this] {
        // The timer is inside its own callback: it goes away once the loop is back.
        std::shared_ptr<platform::Timer> fired(std::move(m_bonjourUpdateTimer));
        // The empty task only holds the last reference, so the timer is freed on a later turn of
        // the loop rather than inside its own callback.
        platform::performOnThread(platform::currentThread(), [fired] {});
        updateOnlineServers();
    });
}

void DiscoveryHandoff::updateOnlineServers() {
    m_bonjourUpdateTimer.reset();
    // A batch that ends during a session is dropped. The browser keeps its peers, so the first
    // batch after the session carries them again.
    if (m_sessionPeerExists && m_sessionPeerExists())
        return;
    Records records;
    for (const auto& peer : m_client.onlineServers()) {
        // Peers without a record are left out, and an empty batch still goes to the hand-off.
        if (peer->serverInfo())
            records.push_back(peer->serverInfo());
    }
    if (m_handOff)
        m_handOff(records);
}

}  // namespace pellam
