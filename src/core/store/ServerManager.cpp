/*
 * Keeps the lists of saved and discovered computers, the chat account and the browser preferences,
 * persisting them to a defaults file and their passwords to a secret store. Changes from other
 * threads are handed to the main thread, where they edit the lists and mark what is pending; one
 * coalesced write per loop turn then writes the lists and preferences and queues secret-store
 * changes on a separate queue. Three maps of secret-store keys are shared state: m_storedSecrets
 * holds what the store confirmed, m_queuedSecrets what it will hold once queued writes land, and
 * m_unreadSecrets the items that could not be read. The constructor loads everything, sets aside
 * or rewrites a damaged or old file, and starts an asynchronous read of all saved passwords.
 */
#include "core/store/ServerManager.h"

#include <algorithm>
#include <limits>
#include <mutex>
#include <string_view>
#include <utility>

#include <QDir>
#include <QStringList>
#include <QVariantMap>
#include <QtGlobal>

#include "core/store/LaunchUrlQuery.h"
#include "core/store/PortKeyLookup.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/SecretStore.h"
#include "platform/system/NotificationCenter.h"
#include "platform/system/RunLoop.h"

namespace pellam {

namespace {

using platform::Defaults;
using platform::Secret;

// Keys of the defaults file; each list key holds a dictionary of records that writeLists writes
// and readList reads back.
constexpr char kServerListKey[] = "serverList";
constexpr char kJingleServerListKey[] = "jingleServerList";
constexpr char kManualServerListKey[] = "manualServerList";
constexpr char kBonjourServerListKey[] = "bonjourServerList";
constexpr char kDoBonjourDiscoveryKey[] = "doBonjourDiscovery";
constexpr char kLastSavedVersionKey[] = "lastSavedVersion";
constexpr char kOnlyShowReachableKey[] = "onlyShowReachable";
constexpr char kSelectedServerTabKey[] = "selectedServerTab";
constexpr char kJingleUsernameKey[] = "jingleUsername";
constexpr char kJingleSavePasswordKey[] = "jingleSavePassword";

// A list's entries are named by its prefix plus the record's index after sorting, e.g.
// "manualServer0"; the three prefixes other than kServerPrefix also begin the secret-store
// accounts made by secretAccount.
constexpr char kServerPrefix[] = "server";
constexpr char kJingleServerPrefix[] = "jingleServer";
constexpr char kManualServerPrefix[] = "manualServer";
constexpr char kBonjourServerPrefix[] = "bonjourServer";

// The version the saved lists are written as; lists from before it show the first-run notice.
constexpr int kSavedVersion = 200;
// Stands in for a missing or unreadable version; being below kSavedVersion it makes loadServers
// treat the file as a first run.
constexpr int kVersionWhenMissing = 199;

// The shared store follows the process-wide secret store even when tests replace it; it is chosen
// on the secret queue's thread, at the first call.
class SharedSecretStore : public platform::SecretStore {
public:
    // Each call looks up SecretStore::shared() anew, so a store installed later is the one asked
    // from then on.
    std::optional<Secret> password(const QString& service, const QString& account,
                                   QString* error) override {
        return platform::SecretStore::shared().password(service, account, error);
    }
    bool setPassword(const QString& service, const QString& account, const Secret& secret,
                     QString* error) override {
        return platform::SecretStore::shared().setPassword(service, account, secret, error);
    }
    bool removePassword(const QString& service, const QString& account, QString* error) override {
        return platform::SecretStore::shared().removePassword(service, account, error);
    }
    std::vector<std::optional<Secret>> passwords(const QString& service,
                                                 const QStringList& accounts,
                                                 QString* error) override {
        return platform::SecretStore::shared().passwords(service, accounts, error);
    }
    QString takeNotice() override { return platform::SecretStore::shared().takeNotice(); }
};

// Guards g_sharedFirstRunNotice, which setSharedFirstRunNotice writes and sharedManager copies
// once while building the shared manager; a notice set after that first call does not reach it.
std::mutex g_noticeMutex;
std::function<void()> g_sharedFirstRunNotice;

// Valid TCP ports only; saveServer refuses a record whose port is 0, negative or above 65535.
bool isPort(int port) {
    return port >= 1 && port <= 65535;
}

// Stable, so records that compare equal keep their present order; only an Ascending result counts
// as "less".
void sortServers(ServerList& list) {
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
        return a->compareServer(*b) == ServerInfo::Order::Ascending;
    });
}

// Removes every occurrence of the record object itself; true when there was one.
bool removeServer(ServerList& list, const std::shared_ptr<ServerInfo>& server) {
    // std::erase compares the shared pointers, so a different record of the same computer stays in
    // the list.
    const auto removed = std::erase(list, server);
    return removed > 0;
}

// Identity test, like removeServer: it finds the very object, not an equal one.
bool contains(const ServerList& list, const std::shared_ptr<ServerInfo>& server) {
    return std::find(list.begin(), list.end(), server) != list.end();
}

// The secret-store account of a saved record: its list and its identity in that list.
QString secretAccount(const char* listPrefix, const ServerInfo& server) {
    // Manual records are keyed by their lowercased name, so "Office" and "office" share one
    // account "manualServer/office"; Jingle records by their JID; all others by soulname, e.g.
    // "bonjourServer/" plus the soulname.
    QString identity;
    if (std::string_view(listPrefix) == kManualServerPrefix)
        identity = server.name().toLower();
    else if (server.serverType() == ServerTypeJingle)
        identity = server.xmppJid();
    else
        identity = server.soulname();
    return QLatin1String(listPrefix) + QLatin1Char('/') + identity;
}

}  // namespace

ServerManager::ServerManager(platform::Defaults& defaults, platform::SecretStore& secrets,
                             platform::NotificationCenter& center,
                             std::function<void()> showFirstRunNotice)
    : m_defaults(defaults),
      m_secrets(secrets),
      m_center(center),
      m_showFirstRunNotice(std::move(showFirstRunNotice)) {
    // Loading happens here, so the first-run notice and the first secret-store read can start
    // during construction.
    loadServers();
}

ServerManager::~ServerManager() {
    // Writes what is pending and waits, bounded, for queued secret-store changes.
    flush();
}

ServerManager& ServerManager::sharedManager() {
    // Never destroyed: records and observers may refer to it until the process ends.
    static ServerManager* const shared = [] {
        static SharedSecretStore secrets;
        std::function<void()> notice;
        {
            std::lock_guard lock(g_noticeMutex);
            notice = g_sharedFirstRunNotice;
        }
        // Allocated and never deleted, so the manager outlives every static that could still reach
        // it.
        return new ServerManager(Defaults::standard(), secrets,
                                 platform::NotificationCenter::defaultCenter(), std::move(notice));
    }();
    return *shared;
}

ServerStore& ServerStore::shared() {
    // The store interface's shared instance is the shared manager itself.
    return ServerManager::sharedManager();
}

void ServerManager::setSharedFirstRunNotice(std::function<void()> notice) {
    std::lock_guard lock(g_noticeMutex);
    g_sharedFirstRunNotice = std::move(notice);
}

bool ServerManager::handedToMainThread(std::function<void()> call) {
    // False means "run here": either no main thread is known or the caller is already on it.
    QThread* main = platform::mainThread();
    if (!main || platform::currentThread() == main)
        return false;
    // The caller does not wait: a session thread that saves its record must never block on a
    // main thread that may itself be waiting for that session thread.
    if (!platform::performOnThread(main, std::move(call), platform::Wait::No))
        qWarning("The server store could not reach the main thread; a change was not saved.");
    // True even when the hand-off failed, so the caller does not run the change itself; the
    // warning is then the only trace of it.
    return true;
}

void ServerManager::post(const char* name, std::any object) {
    // Every notification carries this manager as its sender.
    m_center.post(QString::fromLatin1(name), std::move(object), {}, this);
}

// --- Lookups ---------------------------------------------------------------------------------

int ServerManager::serverCount(const ServerList& list, bool onlyReachable) const {
    // With onlyReachable set only reachable records are counted, matching the rows serverAtIndex
    // and indexOfServer number.
    if (!onlyReachable)
        return static_cast<int>(list.size());
    return static_cast<int>(
        std::count_if(list.begin(), list.end(), [](const auto& s) { return s->isReachable(); }));
}

// Counts only the rows that are shown: for [A reachable, B unreachable, C reachable] with
// onlyReachable, index 1 gives C and index 2 gives nullptr.
std::shared_ptr<ServerInfo> ServerManager::serverAtIndex(int index, const ServerList& list,
                                                         bool onlyReachable) const {
    if (index < 0)
        return nullptr;
    int row = 0;
    for (const auto& server : list) {
        if (onlyReachable && !server->isReachable())
            continue;
        if (row == index)
            return server;
        ++row;
    }
    return nullptr;
}

// Finds the first shown row whose record is the same computer (compareServerSoul), numbered as
// serverAtIndex numbers them; -1 when none.
int ServerManager::indexOfServer(const ServerInfo& server, const ServerList& list,
                                 bool onlyReachable) const {
    int row = 0;
    for (const auto& listed : list) {
        if (onlyReachable && !listed->isReachable())
            continue;
        if (server.compareServerSoul(*listed) == ServerInfo::Order::Same)
            return row;
        ++row;
    }
    return -1;
}

// Returns the listed record that stands for the same computer: Jingle records are matched in the
// Jingle list, Bonjour and companion records in the shared saved Bonjour list, and other types are
// never known.
std::shared_ptr<ServerInfo> ServerManager::knowsAboutServer(const ServerInfo& server) const {
    const auto sameComputer = [&](const ServerList& list) -> std::shared_ptr<ServerInfo> {
        for (const auto& listed : list) {
            if (listed->compareServerSoul(server) == ServerInfo::Order::Same)
                return listed;
        }
        return nullptr;
    };
    switch (server.serverType()) {
        case ServerTypeJingle:
            return sameComputer(m_jingleServerList);
        case ServerTypeBonjour:
        case ServerTypeCompanion:
            return sameComputer(m_bonjourServerList);
        case ServerTypeManual:
            // A manual record is known as the very object, or as a named listed record that
            // compares Same with it.
            for (const auto& listed : m_manualServerList) {
                if (listed.get() == &server)
                    return listed;
                if (listed->compareServer(server) == ServerInfo::Order::Same &&
                    !listed->name().isEmpty())
                    return listed;
            }
            return nullptr;
        default:
            return nullptr;
    }
}

bool ServerManager::listsServer(const std::shared_ptr<ServerInfo>& server) const {
    // Identity only: a copy of a listed record is not reported as listed.
    return contains(m_manualServerList, server) || contains(m_bonjourServerList, server) ||
           contains(m_jingleServerList, server) || contains(m_discoveredBonjourServerList, server);
}

// --- Filing and deleting ---------------------------------------------------------------------

bool ServerManager::saveServer(const std::shared_ptr<ServerInfo>& server) {
    // Refused while nothing is saved: the record is not listed as if it were.
    if (!server || !isPort(server->port()) || !m_whyNothingIsSaved.isEmpty())
        return false;
    // Checks run on the calling thread, so true from another thread means the record passed them
    // and will be filed on the main thread.
    if (handedToMainThread([this, server] { saveServer(server); }))
        return true;
    if (server->name().isEmpty())
        server->setName(server->address());
    // A record already known is not added a second time, but is still saved and taken off the
    // discovered list.
    if (!knowsAboutServer(*server)) {
        switch (server->serverType()) {
            case ServerTypeManual:
                m_manualServerList.push_back(server);
                break;
            case ServerTypeJingle:
                m_jingleServerList.push_back(server);
                break;
            case ServerTypeBonjour:
            case ServerTypeCompanion:
                m_bonjourServerList.push_back(server);
                break;
            default:
                break;
        }
    }
    // A discovered computer the user saved is no longer shown as discovered as well.
    removeServer(m_discoveredBonjourServerList, server);
    saveServers();
    return true;
}

void ServerManager::deleteServer(const std::shared_ptr<ServerInfo>& server, DiscoveredTab tab) {
    if (!server || handedToMainThread([this, server, tab] { deleteServer(server, tab); }))
        return;
    // Holds the record alive: the argument may refer to an element of the very list it is erased
    // from.
    const std::shared_ptr<ServerInfo> keep = server;
    const bool updateTab = tab == DiscoveredTab::Update;
    switch (keep->serverType()) {
        case ServerTypeJingle:
            removeServer(m_jingleServerList, keep);
            post(kJingleServerRemoved, keep);
            break;
        case ServerTypeBonjour:
        case ServerTypeCompanion: {
            // Only a saved record is deleted: a removal of a row it never had would confuse the
            // tab.
            if (!contains(m_bonjourServerList, keep))
                break;
            // The row is taken before removal, so the tab is told the row the record had.
            const int index = indexOfServer(*keep, m_bonjourServerList, m_onlyShowReachable);
            removeServer(m_bonjourServerList, keep);
            if (updateTab)
                post(kBonjourServerRemoved, BonjourServerRemoval{false, keep, index});
            // A computer that discovery still sees goes back to the discovered list.
            if (keep->existsInThisRefresh()) {
                keep->setName(keep->soulname());
                m_discoveredBonjourServerList.push_back(keep);
                sortServers(m_discoveredBonjourServerList);
                if (updateTab)
                    post(kBonjourServerAdded, keep);
            }
            break;
        }
        case ServerTypeManual:
            removeServer(m_manualServerList, keep);
            post(kManualServerRemoved, keep);
            break;
        default:
            break;
    }
    saveServers();
}

// --- Merges ----------------------------------------------------------------------------------

void ServerManager::serversDiscovered(const std::vector<std::shared_ptr<ServerInfo>>& announced) {
    if (handedToMainThread([this, announced] { serversDiscovered(announced); }))
        return;
    post(kBonjourServerUpdateBegin);
    // Every record starts the pass unseen; each announcement marks its twin, and sweep deals with
    // whatever stays unmarked.
    for (const auto& server : m_discoveredBonjourServerList) server->setExistsInThisRefresh(false);
    for (const auto& server : m_bonjourServerList) server->setExistsInThisRefresh(false);

    for (const auto& seen : announced) {
        if (!seen)
            continue;
        const auto twinIn = [&](const ServerList& list) -> std::shared_ptr<ServerInfo> {
            for (const auto& listed : list) {
                if (seen->compareServerSoul(*listed) == ServerInfo::Order::Same)
                    return listed;
            }
            return nullptr;
        };
        // The saved list is searched first, so a computer that is both saved and discovered
        // updates its saved record.
        std::shared_ptr<ServerInfo> twin = twinIn(m_bonjourServerList);
        const bool twinIsSaved = twin != nullptr;
        if (!twin)
            twin = twinIn(m_discoveredBonjourServerList);

        if (twin) {
            // A discovered twin that changed type (and is not becoming a companion) stays
            // unmarked, so the sweep takes it away.
            if (twin->serverType() == seen->serverType() ||
                seen->serverType() == ServerTypeCompanion || twinIsSaved)
                twin->setExistsInThisRefresh(true);
            // Taken before the address and online state change, so kBonjourServerAdded is posted
            // only when the record just became reachable.
            const bool wasReachable = twin->isReachable();
            twin->setAddress(seen->address());
            twin->setPort(seen->port());
            twin->setIsOnline(true);
            // A record once a companion stays one here; only sweep demotes a discovered companion
            // back to Bonjour.
            if (twin->serverType() == ServerTypeCompanion ||
                seen->serverType() == ServerTypeCompanion)
                twin->setServerType(ServerTypeCompanion);
            if (seen->serverType() == ServerTypeCompanion) {
                twin->setPortkey(seen->portkey());
                twin->setExternalPort(seen->externalPort());
                twin->setExternalAddress(seen->externalAddress());
                // The SSH switch of a saved computer is the user's: an announcement turns it
                // on or off only while the user has set up no SSH at all.
                const bool userSetSSH = twin->sshEnabled() || !twin->sshUsername().isEmpty() ||
                                        !twin->sshHost().isEmpty();
                if (!twinIsSaved || !userSetSSH)
                    twin->setSshEnabled(seen->sshEnabled());
                if (twin->sshUsername().isEmpty())
                    twin->setSshUsername(seen->sshUsername());
                if (twin->sshHost().isEmpty())
                    twin->setSshHost(seen->sshHost());
            }
            if (m_onlyShowReachable && !wasReachable && twin->isReachable())
                post(kBonjourServerAdded, twin);
        } else {
            // A new discovered record is a copy of the announcement, so later announcements update
            // the copy and never the announced object.
            auto added = std::make_shared<ServerInfo>();
            added->setServerType(seen->serverType());
            added->setName(seen->name());
            added->setSoulname(seen->soulname());
            added->setAddress(seen->address());
            added->setPort(seen->port());
            added->setComputerType(seen->computerType());
            added->setSshUsername(seen->sshUsername());
            added->setSshHost(seen->sshHost());
            added->setExternalAddress(seen->externalAddress());
            added->setExternalPort(seen->externalPort());
            added->setExistsInThisRefresh(true);
            added->setIsOnline(seen->isOnline());
            m_discoveredBonjourServerList.push_back(added);
            sortServers(m_discoveredBonjourServerList);
            // Observers match it by identity: the object is the announced record, not the copy.
            post(kBonjourServerAdded, seen);
        }
    }

    // The saved list is swept as saved: its unseen records are taken offline and only hidden,
    // never erased.
    sweep(m_bonjourServerList, false);
    sweep(m_discoveredBonjourServerList, true);
    saveServers();
    post(kBonjourServerUpdateEnd);
    // Updated is posted for every record still shown after the sweep, saved list first.
    for (const ServerList* list : {&m_bonjourServerList, &m_discoveredBonjourServerList}) {
        // Copied: an observer may cause changes to the list while it is being walked.
        const ServerList shown = *list;
        for (const auto& server : shown) {
            if (!m_onlyShowReachable || server->isReachable())
                post(kBonjourServerUpdated, server);
        }
    }
}

// Takes offline, hides or removes the records that the latest discovery pass did not see.
void ServerManager::sweep(ServerList& list, bool isDiscoveredList) {
    // Walks backwards so erasing element i leaves the indexes still to visit unchanged.
    for (std::size_t i = list.size(); i-- > 0;) {
        const std::shared_ptr<ServerInfo> server = list[i];
        if (server->existsInThisRefresh())
            continue;
        const bool wasReachable = server->isReachable();
        server->setIsOnline(false);
        if (!isDiscoveredList && !m_onlyShowReachable)
            continue;  // a saved computer stays, offline
        // An unseen companion is neither removed nor reported; on the discovered list it falls
        // back to plain Bonjour.
        if (server->serverType() == ServerTypeCompanion) {
            if (isDiscoveredList)
                server->setServerType(ServerTypeBonjour);
            continue;
        }
        // The row it had: counted as if it were still online.
        server->setIsOnline(true);
        // With onlyReachable set, indexOfServer skips offline records, so the record is briefly
        // set online to get its row back.
        const int row = indexOfServer(*server, list, m_onlyShowReachable);
        server->setIsOnline(false);
        const BonjourServerRemoval removal{isDiscoveredList, server, row};
        // Only discovered records leave their list; an unseen saved record stays and its removal
        // only hides the row.
        if (isDiscoveredList)
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        // When only reachable records are shown, a record that was not reachable had no row, so no
        // removal is posted.
        if (!m_onlyShowReachable || wasReachable)
            post(kBonjourServerRemoved, removal);
    }
}

void ServerManager::updateOrAddJingleServer(const std::shared_ptr<ServerInfo>& server,
                                            bool isOnline) {
    // Nothing here schedules a write; the Jingle list reaches the file with the next save.
    if (!server ||
        handedToMainThread([this, server, isOnline] { updateOrAddJingleServer(server, isOnline); }))
        return;
    bool known = false;
    for (std::size_t i = 0; i < m_jingleServerList.size(); ++i) {
        const auto& listed = m_jingleServerList[i];
        // Matched by computer identity; only online state, port and the SSH switch are taken from
        // the announcement.
        if (listed->compareServerSoul(*server) != ServerInfo::Order::Same)
            continue;
        listed->setIsOnline(isOnline);
        listed->setPort(server->port());
        listed->setSshEnabled(server->sshEnabled());
        // The index is the record's position before the sort below.
        post(kJingleServerUpdated, static_cast<int>(i));
        known = true;
        break;
    }
    if (!known) {
        m_jingleServerList.push_back(server);
        post(kJingleServerAdded, server);
    }
    sortServers(m_jingleServerList);
}

void ServerManager::setJingleServersOffline() {
    if (handedToMainThread([this] { setJingleServersOffline(); }))
        return;
    // Only marks the records offline: nothing is posted and nothing is saved.
    for (const auto& server : m_jingleServerList) server->setIsOnline(false);
}

// --- Saving ----------------------------------------------------------------------------------

template <class Fn>
void ServerManager::forEachSavedRecord(Fn fn) const {
    // The order manual, Jingle, Bonjour decides which record keeps a shared account in
    // wantedSecrets and which prefix passwordState finds; the older single list is never visited.
    for (const auto& server : m_manualServerList) fn(kManualServerPrefix, server);
    for (const auto& server : m_jingleServerList) fn(kJingleServerPrefix, server);
    for (const auto& server : m_bonjourServerList) fn(kBonjourServerPrefix, server);
}

void ServerManager::saveServers() {
    if (handedToMainThread([this] { saveServers(); }))
        return;
    // Lists and preferences are both written, and writeLists also queues the secret-store changes.
    m_listsToWrite = true;
    m_prefsToWrite = true;
    scheduleWrite();
}

void ServerManager::savePrefs() {
    if (handedToMainThread([this] { savePrefs(); }))
        return;
    m_prefsToWrite = true;
    scheduleWrite();
}

bool ServerManager::flush() {
    // From another thread the flush is only handed over: true is returned without waiting for it.
    if (handedToMainThread([this] { flush(); }))
        return true;
    writePending();
    // The defaults file is written synchronously first; only the secret queue is waited for, up to
    // kSecretsFlushBound.
    if (m_secretQueue.finish(kSecretsFlushBound))
        return true;
    qWarning("The secret store did not answer in time; a password change may not be kept.");
    return false;
}

void ServerManager::scheduleWrite() {
    // Already scheduled: the pending flags set by the caller are picked up by that write.
    if (m_writeScheduled)
        return;
    // One write when this turn of the loop ends, for everything it changes: one "Save Server"
    // files the record and then saves it again as its screen goes.
    const std::weak_ptr<ServerManager*> self = m_self;
    // The task holds only a weak reference, so a write queued for a manager that is gone does
    // nothing.
    m_writeScheduled = platform::performOnThread(platform::mainThread(), [self] {
        if (const auto store = self.lock())
            (*store)->writePending();
    });
    if (!m_writeScheduled)
        writePending();  // no loop runs: at once
}

void ServerManager::writePending() {
    // Flags are cleared before anything else, so changes made while nothing is saved are dropped
    // rather than kept for later.
    m_writeScheduled = false;
    const bool lists = std::exchange(m_listsToWrite, false);
    const bool prefs = std::exchange(m_prefsToWrite, false);
    if ((!lists && !prefs) || !m_whyNothingIsSaved.isEmpty())
        return;  // nothing to write, or nothing is saved and the user has been told
    if (lists)
        writeLists();
    if (prefs)
        writePrefs();
    QString error;
    // A successful write clears m_writeFailing, so a later failure is told to the user again.
    if (m_defaults.synchronize(&error)) {
        m_writeFailing = false;
        return;
    }
    qWarning("The server lists could not be written to %s.", qPrintable(m_defaults.filePath()));
    if (std::exchange(m_writeFailing, true))
        return;  // said once until a write succeeds again
    tell(StoreNotice::notWritten(QDir::toNativeSeparators(m_defaults.filePath()), error));
    post(kServerStoreNotice);
}

void ServerManager::writeLists() {
    // Secret-store changes are queued alongside the list write, diffed against what is already
    // queued.
    writeSecrets();
    // m_savedServerList is emptied by loadServers, so the older single list is written back with
    // no records.
    const struct {
        const char* key;
        const char* prefix;
        ServerList& list;
    } lists[] = {
        {kServerListKey, kServerPrefix, m_savedServerList},
        {kJingleServerListKey, kJingleServerPrefix, m_jingleServerList},
        {kManualServerListKey, kManualServerPrefix, m_manualServerList},
        {kBonjourServerListKey, kBonjourServerPrefix, m_bonjourServerList},
    };
    for (const auto& stored : lists) {
        sortServers(stored.list);
        // Each list is written as a dictionary of its sorted records, e.g. entries "jingleServer0"
        // and "jingleServer1".
        m_defaults.setDictionary(
            QLatin1String(stored.key), static_cast<qsizetype>(stored.list.size()),
            [&](qsizetype i) {
                return std::pair(
                    QLatin1String(stored.prefix) + QString::number(i),
                    QVariant(stored.list[static_cast<std::size_t>(i)]->serverToDictionary()));
            });
    }
}

void ServerManager::writePrefs() {
    m_defaults.setObject(QLatin1String(kDoBonjourDiscoveryKey), m_doBonjourDiscovery);
    m_defaults.setObject(QLatin1String(kLastSavedVersionKey), kSavedVersion);
    m_defaults.setObject(QLatin1String(kOnlyShowReachableKey), m_onlyShowReachable);
    m_defaults.setObject(QLatin1String(kSelectedServerTabKey), m_selectedServerTab);
    m_defaults.setObject(QLatin1String(kJingleUsernameKey), m_chatAccount.jingleUsername());
    // After saveServers, writeLists has already queued the changes, so this call finds
    // m_queuedSecrets equal to what is wanted and queues nothing new.
    writeSecrets();
    m_defaults.setObject(QLatin1String(kJingleSavePasswordKey), m_chatAccount.jingleSavePassword());
}

// --- The secret store ------------------------------------------------------------------------

// A batch of changes to the secret store and, once it answered, how each went.
struct ServerManager::SecretWrites {
    // One set or removal; filled on the main thread, then completed by the secret queue and read
    // back in secretsWritten.
    struct Change {
        SecretKey key;
        Secret secret;  // empty: the item goes
        QString what;   // the computer's name, or the chat account
        // Set by the store's answer; false leaves error with the store's reason.
        bool kept = false;
        QString error;
    };
    std::vector<Change> changes;
    QString notice;  // what the secret store has to say besides (a damaged file set aside)
};

// A batch of reads and what they found; the records whose passwords they are for.
struct ServerManager::SecretReads {
    // answered false means the store gave no usable answer, so the key is noted as unread for a
    // later retry.
    struct Read {
        SecretKey key;
        std::optional<Secret> found;
        bool answered = false;
    };
    std::vector<Read> reads;
    // Every record read for, including those whose account an earlier record already asked for, so
    // each of them can be given the password.
    std::vector<std::pair<std::shared_ptr<ServerInfo>, QString>> records;  // with their account
    QString chatAccount;  // the chat account read for, or empty
    QString error;
    QString notice;
    std::function<void()> then;
};

std::optional<StoreNotice> ServerManager::takeNotice() {
    // Notices come out in the order they were told.
    if (m_notices.empty())
        return std::nullopt;
    StoreNotice notice = std::move(m_notices.front());
    m_notices.pop_front();
    return notice;
}

void ServerManager::tell(StoreNotice notice) {
    m_notices.push_back(std::move(notice));
}

ServerManager::Secrets ServerManager::wantedSecrets() const {
    // Maps (service, account) to the password the store should hold, e.g. ("desktop service",
    // "manualServer/office") to the record's password.
    Secrets wanted;
    std::set<QString> accounts;
    forEachSavedRecord([&](const char* prefix, const std::shared_ptr<ServerInfo>& server) {
        // Two records of one identity share an account; the first in list order keeps it.
        const QString account = secretAccount(prefix, *server);
        // A second record of an account adds nothing, not even when the first has no password to
        // save.
        if (!accounts.insert(account).second)
            return;
        if (server->shouldSavePassword() && !server->password().empty())
            wanted[{QLatin1String(kDesktopPasswordService), account}] = server->password();
        if (server->shouldSaveSSHPassword() && !server->sshPassword().empty())
            wanted[{QLatin1String(kSSHPasswordService), account}] = server->sshPassword();
    });
    const QString& chat = m_chatAccount.jingleUsername();
    const Secret signedIn = m_chatAccount.signedInPassword();
    // The chat password is kept only when saving is on, a username is set and a signed-in password
    // exists.
    if (m_chatAccount.jingleSavePassword() && !chat.isEmpty() && !signedIn.empty())
        wanted[{QLatin1String(kChatPasswordService), chat}] = signedIn;
    return wanted;
}

void ServerManager::writeSecrets() {
    // While reads are on their way, m_queuedSecrets may lack items the store holds, so a diff now
    // could remove them; secretsRead calls this again once the last read answered.
    if (m_secretReads > 0) {
        m_secretsToWrite = true;  // what the store holds is not known yet
        return;
    }
    // Names for what the user is told.
    std::map<QString, QString> names;
    // The first record of each account lends its name to the notices; an account with no record is
    // shown as itself.
    forEachSavedRecord([&](const char* prefix, const std::shared_ptr<ServerInfo>& server) {
        names.try_emplace(secretAccount(prefix, *server), server->name());
    });
    const Secrets wanted = wantedSecrets();
    auto writes = std::make_shared<SecretWrites>();
    const auto change = [&](const SecretKey& key, const Secret& secret) {
        const auto name = names.find(key.second);
        writes->changes.push_back({key, secret, name == names.end() ? key.second : name->second});
    };
    // A diff against m_queuedSecrets: with wanted {A: x} and queued {A: y, B: z}, A is set to x
    // and B is removed.
    for (const auto& [key, secret] : wanted) {
        const auto queued = m_queuedSecrets.find(key);
        if (queued == m_queuedSecrets.end() || !(queued->second == secret))
            change(key, secret);
    }
    for (const auto& [key, secret] : m_queuedSecrets) {
        if (!wanted.contains(key))
            change(key, Secret());
    }
    if (writes->changes.empty()) {
        // Nothing to change: the store already holds what the file held, so the list rewrite that
        // drops them from the file can go ahead now.
        if (std::exchange(m_rewriteAfterSecrets, false)) {
            m_listsToWrite = true;
            scheduleWrite();
        }
        return;
    }
    // Updated before the store answers, so the next call diffs against what is already on its way.
    m_queuedSecrets = wanted;
    const std::weak_ptr<ServerManager*> self = m_self;
    m_secretQueue.perform(
        [writes](platform::SecretStore& store) {
            for (auto& c : writes->changes) {
                c.kept = c.secret.empty()
                             ? store.removePassword(c.key.first, c.key.second, &c.error)
                             : store.setPassword(c.key.first, c.key.second, c.secret, &c.error);
            }
            writes->notice = store.takeNotice();
        },
        [self, writes] {
            if (const auto store = self.lock())
                (*store)->secretsWritten(*writes);
        });
}

void ServerManager::secretsWritten(const SecretWrites& writes) {
    // The first failed change is the one named in the notice.
    const SecretWrites::Change* failed = nullptr;
    for (const auto& c : writes.changes) {
        if (c.kept) {
            // m_storedSecrets follows only what the store confirmed.
            if (c.secret.empty())
                m_storedSecrets.erase(c.key);
            else
                m_storedSecrets[c.key] = c.secret;
            continue;
        }
        failed = failed ? failed : &c;
        // Unless a later change of the item is on its way, the next save tries again.
        const auto queued = m_queuedSecrets.find(c.key);
        // For a removal, a later change exists when the key is queued again; for a set, when the
        // queued value is gone or differs.
        const bool laterChange = c.secret.empty() ? queued != m_queuedSecrets.end()
                                                  : queued == m_queuedSecrets.end() ||
                                                        !(queued->second == c.secret);
        if (laterChange)
            continue;
        // Rolls the queued state back to what the store holds, e.g. a failed set of A to x with A
        // stored as y queues A as y again, so the next writeSecrets sees x differs and retries.
        const auto stored = m_storedSecrets.find(c.key);
        if (stored == m_storedSecrets.end())
            m_queuedSecrets.erase(c.key);
        else
            m_queuedSecrets[c.key] = stored->second;
    }
    bool told = false;
    if (!writes.notice.isEmpty()) {
        tell(StoreNotice::passwordsSetAside(writes.notice));
        told = true;
    }
    if (failed) {
        qWarning("The secret store did not take a password change.");
        // Told once until a batch succeeds again.
        if (!std::exchange(m_secretWriteFailing, true)) {
            tell(failed->secret.empty() ? StoreNotice::passwordNotRemoved(failed->what, failed->error)
                                        : StoreNotice::passwordNotSaved(failed->what, failed->error));
            told = true;
        }
    } else {
        m_secretWriteFailing = false;
        if (std::exchange(m_rewriteAfterSecrets, false)) {
            // The passwords the defaults file held are kept now: the file goes without them.
            m_listsToWrite = true;
            scheduleWrite();
        }
    }
    if (told)
        post(kServerStoreNotice);
    // Posted after every batch, so password-state displays can refresh.
    post(kServerPasswordsChanged);
}

// With only null every saved record and the chat account are read; with a record, only its keys
// still listed in m_unreadSecrets.
void ServerManager::readSecrets(const std::shared_ptr<ServerInfo>& only, std::function<void()> then) {
    auto reads = std::make_shared<SecretReads>();
    reads->then = std::move(then);
    std::set<QString> accounts;
    forEachSavedRecord([&](const char* prefix, const std::shared_ptr<ServerInfo>& server) {
        if (only && server != only)
            return;
        const QString account = secretAccount(prefix, *server);
        // Added before the duplicate check so that a second record of an account still receives
        // the password the first one's read finds.
        reads->records.emplace_back(server, account);
        if (!accounts.insert(account).second)
            return;
        for (const char* service : {kDesktopPasswordService, kSSHPasswordService}) {
            const SecretKey key{QLatin1String(service), account};
            if (!only || m_unreadSecrets.contains(key))
                reads->reads.push_back({key, std::nullopt, false});
        }
    });
    if (!only && !m_chatAccount.jingleUsername().isEmpty()) {
        reads->chatAccount = m_chatAccount.jingleUsername();
        reads->reads.push_back(
            {{QLatin1String(kChatPasswordService), reads->chatAccount}, std::nullopt, false});
    }
    // Nothing to ask: then runs at once, before this returns, and no read is counted.
    if (reads->reads.empty()) {
        if (reads->then)
            reads->then();
        return;
    }
    // While this count is above zero, writeSecrets defers and passwordState reports Saving.
    ++m_secretReads;
    const std::weak_ptr<ServerManager*> self = m_self;
    m_secretQueue.perform(
        [reads](platform::SecretStore& store) {
            // One call per service: a store that fails (a keyring left locked) is asked once.
            std::map<QString, std::vector<std::size_t>> byService;
            for (std::size_t i = 0; i < reads->reads.size(); ++i)
                byService[reads->reads[i].key.first].push_back(i);
            for (const auto& [service, indexes] : byService) {
                QStringList accounts;
                for (std::size_t i : indexes) accounts << reads->reads[i].key.second;
                QString error;
                std::vector<std::optional<Secret>> found = store.passwords(service, accounts, &error);
                for (std::size_t n = 0; n < indexes.size(); ++n) {
                    SecretReads::Read& read = reads->reads[indexes[n]];
                    read.found = std::move(found[n]);
                    // An answer counts when the call reported no error or still found the item;
                    // other items of a failing call stay unread.
                    read.answered = error.isEmpty() || read.found.has_value();
                }
                if (!error.isEmpty()) {
                    reads->error = error;
                    // After an error the remaining services are not asked; their items keep
                    // answered false.
                    break;
                }
            }
            reads->notice = store.takeNotice();
        },
        [self, reads] {
            if (const auto store = self.lock())
                (*store)->secretsRead(*reads);
        });
}

void ServerManager::secretsRead(const SecretReads& reads) {
    // Decremented before writeSecrets may run below, so a deferred write goes out once the last
    // read answered.
    --m_secretReads;
    Secrets found;
    for (const auto& read : reads.reads) {
        if (!read.answered) {
            m_unreadSecrets.insert(read.key);
            continue;
        }
        m_unreadSecrets.erase(read.key);
        if (read.found && !read.found->empty()) {
            found[read.key] = *read.found;
            // Unless a write of the item is on its way, the store holds what it answered.
            m_storedSecrets[read.key] = *read.found;
            // try_emplace keeps a change already queued for the item instead of replacing it with
            // the value read.
            m_queuedSecrets.try_emplace(read.key, *read.found);
        }
    }
    // A record that was given a password while the store was asked keeps it.
    for (const auto& [server, account] : reads.records) {
        const auto desktop = found.find({QLatin1String(kDesktopPasswordService), account});
        // A password is filled in only where the record still has none and saving is on for it.
        if (desktop != found.end() && server->password().empty() && server->shouldSavePassword())
            server->setPassword(desktop->second);
        const auto ssh = found.find({QLatin1String(kSSHPasswordService), account});
        if (ssh != found.end() && server->sshPassword().empty() && server->shouldSaveSSHPassword())
            server->setSshPassword(ssh->second);
    }
    // Applied only while the username is still the one read for; a change of account meanwhile
    // drops the result.
    if (!reads.chatAccount.isEmpty() && reads.chatAccount == m_chatAccount.jingleUsername()) {
        const auto chat = found.find({QLatin1String(kChatPasswordService), reads.chatAccount});
        if (chat != found.end()) {
            if (m_chatAccount.jinglePassword().empty())
                m_chatAccount.setJinglePassword(chat->second);
            if (m_chatAccount.signedInPassword().empty())
                m_chatAccount.setSignedInPassword(reads.chatAccount, chat->second);
        }
    }
    bool told = false;
    if (!reads.notice.isEmpty()) {
        tell(StoreNotice::passwordsSetAside(reads.notice));
        told = true;
    }
    if (!reads.error.isEmpty()) {
        qWarning("The secret store could not read the saved passwords.");
        tell(StoreNotice::passwordsNotRead(reads.error));
        told = true;
    }
    // The write deferred while reads were on their way runs now that the store's contents are
    // known.
    if (m_secretReads == 0 && std::exchange(m_secretsToWrite, false))
        writeSecrets();
    if (told)
        post(kServerStoreNotice);
    post(kServerPasswordsChanged);
    if (reads.then)
        reads.then();
}

ServerManager::PasswordState ServerManager::passwordState(const ServerInfo& server) const {
    // A record with no password has nothing to save.
    if (server.password().empty())
        return PasswordState::None;
    const char* prefix = nullptr;
    forEachSavedRecord([&](const char* listPrefix, const std::shared_ptr<ServerInfo>& listed) {
        if (!prefix && listed.get() == &server)
            prefix = listPrefix;
    });
    // A record in none of the saved lists is reported as Saved.
    if (!prefix)
        return PasswordState::Saved;
    const SecretKey key{QLatin1String(kDesktopPasswordService), secretAccount(prefix, server)};
    const auto stored = m_storedSecrets.find(key);
    if (stored != m_storedSecrets.end() && stored->second == server.password())
        return PasswordState::Saved;
    const auto queued = m_queuedSecrets.find(key);
    const bool onItsWay = queued != m_queuedSecrets.end() && queued->second == server.password();
    // Saving covers a queued write of this password, reads still on their way, or a list write
    // scheduled and not yet done.
    if (onItsWay || m_secretReads > 0 || (m_writeScheduled && m_listsToWrite))
        return PasswordState::Saving;
    return PasswordState::NotSaved;
}

void ServerManager::whenPasswordsRead(const std::shared_ptr<ServerInfo>& server,
                                      std::function<void()> then) {
    if (!then)
        return;
    // Reads are on their way: an empty job goes onto the secret queue behind them, and its
    // completion asks this again.
    if (m_secretReads > 0) {
        // Asked again once the reads on their way have answered.
        const std::weak_ptr<ServerManager*> self = m_self;
        m_secretQueue.perform([](platform::SecretStore&) {},
                              [self, server, then = std::move(then)]() mutable {
                                  if (const auto store = self.lock())
                                      (*store)->whenPasswordsRead(server, std::move(then));
                              });
        return;
    }
    if (!server) {
        then();
        return;
    }
    // Any unread item whose account is the record's under one of the three prefixes means its
    // passwords may not be known yet.
    const bool unread = std::any_of(m_unreadSecrets.begin(), m_unreadSecrets.end(),
                                    [&](const SecretKey& key) {
                                        for (const char* prefix :
                                             {kManualServerPrefix, kJingleServerPrefix,
                                              kBonjourServerPrefix})
                                            if (key.second == secretAccount(prefix, *server))
                                                return true;
                                        return false;
                                    });
    // Nothing unread, or a record not in any list: then runs at once.
    if (!unread || !listsServer(server)) {
        then();
        return;
    }
    readSecrets(server, std::move(then));
}

// --- Loading ---------------------------------------------------------------------------------

void ServerManager::loadServers() {
    const QString file = QDir::toNativeSeparators(m_defaults.filePath());
    const Defaults::LoadProblem problem = m_defaults.loadProblem();
    // Reset so that a reload starts with no reason for refusing saves and no old notices.
    m_whyNothingIsSaved.clear();
    m_notices.clear();
    switch (problem.kind) {
        case Defaults::LoadProblem::Kind::Unreadable:
            tell(StoreNotice::cannotBeRead(file, problem.reason));
            // A file that cannot be read is never written over: saveServer refuses and
            // writePending returns early while this reason is set.
            m_whyNothingIsSaved = m_notices.back().message;
            break;
        case Defaults::LoadProblem::Kind::SetAside:
            tell(StoreNotice::setAside(file, problem.reason,
                                       QDir::toNativeSeparators(problem.keptAs)));
            break;
        case Defaults::LoadProblem::Kind::Empty:
            tell(StoreNotice::empty(file));
            break;
        case Defaults::LoadProblem::Kind::None:
            break;
    }

    Unusable unusable;
    // Preferences go first, since the version read decides the first-run notice.
    readPrefs(unusable);
    // Of a file that cannot be read the version is not known: that is no first run.
    if (m_lastSavedVersion <= kVersionWhenMissing && m_showFirstRunNotice &&
        m_whyNothingIsSaved.isEmpty())
        m_showFirstRunNotice();

    readList(m_savedServerList, kServerListKey, unusable);
    readList(m_jingleServerList, kJingleServerListKey, unusable);
    readList(m_manualServerList, kManualServerListKey, unusable);
    readList(m_bonjourServerList, kBonjourServerListKey, unusable);
    // Repeated keys are counted after the lists, adding to what the lists themselves found
    // unusable.
    countRepeatedKeys(problem.repeatedKeys, unusable);

    // Records of the single list of older versions go to the list of their type.
    for (const auto& server : m_savedServerList) {
        // Records of the older single list join the manual or Bonjour list by type.
        if (server->isBonjour())
            m_bonjourServerList.push_back(server);
        else
            m_manualServerList.push_back(server);
    }
    if (!m_savedServerList.empty())
        m_selectedServerTab = m_manualServerList.size() < m_bonjourServerList.size() ? 1 : 2;
    m_savedServerList.clear();

    // Read but never written by the store: a value of another kind stays in the file, unused.
    PortKeyLookup::setServiceHost(m_defaults.textSetting(QLatin1String(kPortKeyServiceHostKey)));
    PortKeyLookup::setServiceAuthority(
        m_defaults.textSetting(QLatin1String(kPortKeyServiceAuthorityKey)));

    // A file written before the passwords moved to the secret store is written again without
    // them once the secret store keeps them, so that they do not stay on disk in the clear; till
    // then a crash leaves them in the file, never nowhere.
    bool passwordsInFile = false;
    // Set when any saved record came from the file with a desktop or SSH password.
    forEachSavedRecord([&](const char*, const std::shared_ptr<ServerInfo>& server) {
        passwordsInFile =
            passwordsInFile || !server->password().empty() || !server->sshPassword().empty();
    });
    // Cleared so the read below rebuilds what the store is known to hold.
    m_storedSecrets.clear();
    m_queuedSecrets.clear();
    m_unreadSecrets.clear();
    readSecrets(nullptr, {});
    // A file with unusable content is kept aside and rewritten at once; one with passwords waits
    // for the secret store; an empty one is written now.
    if (unusable.computers > 0 || unusable.otherSettings) {
        keepWhatCannotBeUsed(unusable);
    } else if (passwordsInFile) {
        m_rewriteAfterSecrets = true;
        // writeSecrets defers while the read just started is on its way; secretsRead runs it and,
        // once the store kept the passwords, the lists are written again.
        writeSecrets();
    } else if (problem.kind == Defaults::LoadProblem::Kind::Empty) {
        // Written now, so that the next start does not say it again.
        saveServers();
        writePending();
    }
}

// A key that the file repeats hides every value of it but the last: a record of a list, or a
// whole list, is a computer not listed; anything else a setting not used.
void ServerManager::countRepeatedKeys(const platform::JsonRepeatedKeys& repeated,
                                      Unusable& unusable) {
    const auto isListKey = [](const std::string& key) {
        return key == kServerListKey || key == kJingleServerListKey ||
               key == kManualServerListKey || key == kBonjourServerListKey;
    };
    for (const platform::RepeatedJsonKey& r : repeated.listed) {
        // A repeated record key inside a list hides one computer; a repeated list key hides all
        // members of the copies before the last.
        if (r.path.size() == 1 && isListKey(r.path[0]))
            ++unusable.computers;
        else if (r.path.empty() && isListKey(r.key))
            unusable.computers += static_cast<int>(r.hiddenMembers);
        else
            unusable.otherSettings = true;
    }
    // Repeats beyond those listed are counted as settings not used.
    if (repeated.count > repeated.listed.size())
        unusable.otherSettings = true;
    if (repeated.listed.empty())
        return;
    const platform::RepeatedJsonKey& first = repeated.listed.front();
    // Names the first repeat innermost first, e.g. key "manualServer0" in path
    // ["manualServerList"] gives "\"manualServer0\" in \"manualServerList\"".
    QStringList names{QStringLiteral("\"%1\"").arg(QString::fromStdString(first.key))};
    for (auto it = first.path.rbegin(); it != first.path.rend(); ++it)
        names << QStringLiteral("\"%1\"").arg(QString::fromStdString(*it));
    unusable.repeatedKey = names.join(QStringLiteral(" in "));
    // A repeat that hides no computer (an empty list) is a setting not used all the same, so that
    // the notice has a sentence to carry it.
    if (unusable.computers == 0)
        unusable.otherSettings = true;
}

void ServerManager::readPrefs(Unusable& unusable) {
    // A stored value of another kind is left out, and the file kept before it is written over.
    const auto read = [&](const char* key, auto reading) {
        // A missing key gives an invalid value and is not counted as unusable; a present one of
        // the wrong kind is.
        const QVariant value = m_defaults.object(QLatin1String(key));
        auto result = reading(value);
        if (value.isValid() && !result)
            unusable.otherSettings = true;
        return result;
    };
    const auto int32If = [](const QVariant& value) -> std::optional<int> {
        const std::optional<int64_t> n = Defaults::integerIf(value);
        // Values outside the int range are treated as unusable, not truncated.
        if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(*n);
    };
    if (const auto username = read(kJingleUsernameKey, Defaults::textIf))
        m_chatAccount.setJingleUsername(*username);
    if (const auto save = read(kJingleSavePasswordKey, Defaults::boolIf))
        m_chatAccount.setJingleSavePassword(*save);
    if (const auto only = read(kOnlyShowReachableKey, Defaults::boolIf))
        m_onlyShowReachable = *only;
    if (const auto tab = read(kSelectedServerTabKey, int32If))
        m_selectedServerTab = *tab;
    // Discovery defaults to on; a missing version to kVersionWhenMissing, which triggers the
    // first-run notice.
    m_doBonjourDiscovery = read(kDoBonjourDiscoveryKey, Defaults::boolIf).value_or(true);
    m_lastSavedVersion = read(kLastSavedVersionKey, int32If).value_or(kVersionWhenMissing);
}

void ServerManager::readList(ServerList& list, const char* key, Unusable& unusable) {
    // Cleared first, so a missing list key leaves the list empty.
    list.clear();
    const QString name = QLatin1String(key);
    // forEachEntry reports whether the key held a dictionary, calling back for each entry when it
    // did.
    const bool isDictionary =
        m_defaults.forEachEntry(name, [&](const QString&, const QVariant& entry) {
            auto server = std::make_shared<ServerInfo>();
            const ServerInfo::Reading reading = entry.typeId() == QMetaType::QVariantMap
                                                    ? server->dictionaryToServer(entry.toMap())
                                                    : ServerInfo::Reading::Unusable;
            // An entry that is not a dictionary, or that ServerInfo cannot use, is a computer not
            // listed.
            if (reading == ServerInfo::Reading::Unusable) {
                ++unusable.computers;
                return;
            }
            // A usable record with keys ServerInfo does not know is listed, but the file is kept
            // aside before being written over.
            unusable.otherSettings =
                unusable.otherSettings || reading == ServerInfo::Reading::WithUnknownKeys;
            list.push_back(std::move(server));
        });
    // A list stored as an array counts each element as a computer not listed; any other value or
    // an empty array is a setting not used.
    if (!isDictionary && m_defaults.contains(name)) {
        // A list of another kind: its records, if it holds any, are listed nowhere.
        const QVariant value = m_defaults.object(name);
        if (value.typeId() == QMetaType::QVariantList && !value.toList().isEmpty())
            unusable.computers += static_cast<int>(value.toList().size());
        else
            unusable.otherSettings = true;
    }
    sortServers(list);
}

// Keeps the file as it was beside it and writes what could be used of it; where no copy can be
// made, nothing is written over the file.
void ServerManager::keepWhatCannotBeUsed(const Unusable& unusable) {
    const QString file = QDir::toNativeSeparators(m_defaults.filePath());
    QString error;
    const std::optional<QString> kept = m_defaults.keepLoadedFile(&error);
    // Without a copy, writing would lose what could not be used, so nothing is saved for the rest
    // of the run.
    if (!kept) {
        tell(StoreNotice::cannotBeKept(file, error));
        m_whyNothingIsSaved = m_notices.back().message;
        return;
    }
    tell(StoreNotice::notUsed(file, unusable.computers, unusable.otherSettings,
                              QDir::toNativeSeparators(*kept), unusable.repeatedKey));
    // Written now, so that the next start neither keeps the file again nor says so again; the
    // secret store is not waited for (it may be asking the user to unlock a keyring).
    saveServers();
    writePending();
}

QString ServerManager::getValueFromQuery(const QString& query, const QString& key) {
    // The query and key are passed as UTF-8 byte views with explicit sizes.
    const QByteArray q = query.toUtf8();
    const QByteArray k = key.toUtf8();
    return QString::fromStdString(launchUrlQueryValue(std::string_view(q.constData(), q.size()),
                                                      std::string_view(k.constData(), k.size())));
}

}  // namespace pellam
