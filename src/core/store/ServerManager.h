// The server store: the process-wide owner of the lists of server records. It loads them from the
// user defaults at start and writes them back after every change, merges the computers that
// service discovery finds and those the rendezvous service announces, keeps the list preferences
// and the chat account, and tells the server tabs about every change through named notifications,
// posted synchronously on the main thread.
//
// Passwords never reach the defaults file: the desktop and SSH passwords of the saved records and
// the chat password live in the secret store. A record's passwords are kept under an account named
// after its list and its identity (the lower-case name of a manual record, the service name of a
// discovered one, the JID of a rendezvous one); a record that stops keeping its password, leaves
// the saved lists or changes its identity has its old secret removed at the next save. Older
// defaults files that still hold passwords are moved into the secret store when they load.
//
// The secret store may keep the user waiting (a locked keyring asks for its password), so it is
// never asked on the main thread: its reads and writes go, in order, through a SecretQueue, and
// their answers come back to the main thread. Loading reads the passwords after the lists; they
// reach the records when the answer comes (a record given a password meanwhile keeps it), and
// writes wait for that answer. A session waits for its record's passwords (whenPasswordsRead).
// What the secret store could not read or keep is said once (takeNotice), and a password that is
// not kept is never shown as saved (passwordState).
//
// What the store cannot use of the defaults file it keeps as it found it: a list or a record of
// another kind, a record with a value of another kind than its field's, or a record (a list) that
// a repeated key hides (the file's reader keeps the last of a repeated key), is listed nowhere, and
// before anything is written over it the file as it was is kept beside it (a second name for the
// same bytes, made with Defaults::keepLoadedFile) and the user is told once (takeNotice). A file
// that cannot be read leaves the store saving nothing, and saying so. Writes are gathered: the
// changes of one turn of the main thread's loop reach the file in one write.
//
// The store is used on the main thread. Its changing operations, called on another thread (a
// session's connect thread saves its record), are handed to the main thread without waiting; its
// lists must only be read on the main thread.
#pragma once

#include <any>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QString>

#include "core/store/ChatAccount.h"
#include "core/store/ServerInfo.h"
#include "core/store/ServerStore.h"
#include "core/store/StoreNotice.h"
#include "platform/storage/SecretQueue.h"

namespace pellam::platform {
class Defaults;
struct JsonRepeatedKeys;
class NotificationCenter;
class SecretStore;
}  // namespace pellam::platform

namespace pellam {

using ServerList = std::vector<std::shared_ptr<ServerInfo>>;

// Notification names. The object of each is a std::shared_ptr<ServerInfo>, except
// "JingleServerUpdated" (an int: the record's index in the rendezvous list) and
// "BonjourServerRemoved" (a BonjourServerRemoval); Begin and End carry none.
inline constexpr char kJingleServerAdded[] = "JingleServerAdded";
inline constexpr char kJingleServerUpdated[] = "JingleServerUpdated";
inline constexpr char kJingleServerRemoved[] = "JingleServerRemoved";
inline constexpr char kManualServerRemoved[] = "ManualServerRemoved";
inline constexpr char kBonjourServerUpdateBegin[] = "BonjourServerUpdateBegin";
inline constexpr char kBonjourServerAdded[] = "BonjourServerAdded";
inline constexpr char kBonjourServerRemoved[] = "BonjourServerRemoved";
inline constexpr char kBonjourServerUpdateEnd[] = "BonjourServerUpdateEnd";
inline constexpr char kBonjourServerUpdated[] = "BonjourServerUpdated";
// Posted, without an object, when a notice about the defaults file or the secret store arises
// after loading (a write failed, the passwords could not be read): the application shows
// takeNotice().
inline constexpr char kServerStoreNotice[] = "ServerStoreNotice";
// Posted, without an object, when an answer of the secret store has reached the records and the
// chat account: passwords read, or a write kept or refused (passwordState may have changed).
inline constexpr char kServerPasswordsChanged[] = "ServerPasswordsChanged";

// What "BonjourServerRemoved" carries: which list the record left or was hidden in, the record,
// and the row it had before the change, counted as indexOfServer() counts with the current filter.
struct BonjourServerRemoval {
    bool isDiscoveredList = false;
    std::shared_ptr<ServerInfo> serverInfo;
    int index = -1;
};

class ServerManager : public ServerStore {
public:
    // Secret-store services.
    static constexpr char kChatPasswordService[] = "JingleServiceNameRDP";
    static constexpr char kDesktopPasswordService[] = "PellamDesktopPassword";
    static constexpr char kSSHPasswordService[] = "PellamSSHPassword";
    // The defaults key of the port-key service host (empty or missing: no port-key lookups).
    static constexpr char kPortKeyServiceHostKey[] = "portKeyServiceHost";
    // The defaults key of a PEM file of the authorities that sign that service's certificate
    // (empty or missing: the system's authorities).
    static constexpr char kPortKeyServiceAuthorityKey[] = "portKeyServiceAuthority";

    // Whether deleteServer() tells the discovered-computers tab about the move.
    enum class DiscoveredTab { Unchanged, Update };
    // Where a record's desktop password stands: none; kept in the secret store; on its way there
    // (read or written, maybe waiting for the user to unlock a keyring); not kept (the secret store
    // refused it: it serves until the program ends). A record the store does not list keeps its
    // password with itself, until "Save Server": Saved.
    enum class PasswordState { None, Saved, Saving, NotSaved };
    // How long flush() waits for the secret store's writes.
    static constexpr platform::Millis kSecretsFlushBound{30'000};

    // Loads everything from defaults at once. showFirstRunNotice is called, during loading, when
    // the stored lists come from a version before 200 (or there are none yet); it only arranges
    // for the notice to show and must not call back into the store (for the shared store it runs
    // while sharedManager() is still making it).
    ServerManager(platform::Defaults& defaults, platform::SecretStore& secrets,
                  platform::NotificationCenter& center,
                  std::function<void()> showFirstRunNotice = {});
    // Writes what waits to be written.
    ~ServerManager() override;
    ServerManager(const ServerManager&) = delete;
    ServerManager& operator=(const ServerManager&) = delete;

    // The one store of the process on the standard defaults, secret store and notification centre;
    // made on first use and never destroyed.
    static ServerManager& sharedManager();
    // The first-run notice of the shared store; set before its first use.
    static void setSharedFirstRunNotice(std::function<void()> notice);

    const ServerList& manualServerList() const { return m_manualServerList; }
    const ServerList& bonjourServerList() const { return m_bonjourServerList; }
    const ServerList& jingleServerList() const { return m_jingleServerList; }
    const ServerList& discoveredBonjourServerList() const { return m_discoveredBonjourServerList; }

    // With onlyReachable, only records whose isReachable() answers YES count.
    int serverCount(const ServerList& list, bool onlyReachable) const;
    // Nothing when the index lies beyond the (counted) records.
    std::shared_ptr<ServerInfo> serverAtIndex(int index, const ServerList& list,
                                              bool onlyReachable) const;
    // The position of the first record that is the same computer as `server`, or -1.
    int indexOfServer(const ServerInfo& server, const ServerList& list, bool onlyReachable) const;
    // The saved record that stands for the same computer, or nothing.
    std::shared_ptr<ServerInfo> knowsAboutServer(const ServerInfo& server) const;
    // Whether the record itself is in one of the lists, saved or discovered. A record in none of
    // them is a new computer that only its settings screen's "Save Server" files.
    bool listsServer(const std::shared_ptr<ServerInfo>& server) const;

    // Files the record in the list of its type (unless a twin is saved) and writes everything.
    // Refuses (false, nothing filed or written) a record whose desktop port is outside 1 to 65535,
    // and every record while the store saves nothing (whyNothingIsSaved).
    bool saveServer(const std::shared_ptr<ServerInfo>& server) override;
    void deleteServer(const std::shared_ptr<ServerInfo>& server, DiscoveredTab tab);
    // The discovery merge, with the records that service discovery built from the announcements.
    void serversDiscovered(const std::vector<std::shared_ptr<ServerInfo>>& announced);
    // The rendezvous merge.
    void updateOrAddJingleServer(const std::shared_ptr<ServerInfo>& server, bool isOnline);
    void setJingleServersOffline();

    // Writes the lists and then the preferences.
    void saveServers();
    // Writes the preferences and the chat account.
    void savePrefs();
    // The two above write when the current turn of the main thread's loop ends, once for all the
    // changes of that turn (at once where no loop runs). This writes now what waits (the program
    // calls it as it quits) and waits, bounded, for the secret store to answer; false when it did
    // not answer in time.
    bool flush();
    // Reads everything; the constructor calls it.
    void loadServers();

    // Why the store saves nothing, in the words the user is told: the defaults file cannot be
    // read, or parts of it cannot be used and no copy of it could be kept. Empty while it saves.
    const QString& whyNothingIsSaved() const { return m_whyNothingIsSaved; }
    // What the user is to be told about the defaults file and the secret store, once each, oldest
    // first: set by loading and by a write that failed (after one that did not); taking one
    // removes it.
    std::optional<StoreNotice> takeNotice();

    PasswordState passwordState(const ServerInfo& server) const;
    // Calls then (on the main thread) once the record's passwords are read: at once, or when the
    // secret store answers. A password that could not be read at load is asked for again first.
    // Without a record, once the reads on their way have answered.
    void whenPasswordsRead(const std::shared_ptr<ServerInfo>& server, std::function<void()> then);

    bool doBonjourDiscovery() const { return m_doBonjourDiscovery; }
    void setDoBonjourDiscovery(bool on) { m_doBonjourDiscovery = on; }
    bool onlyShowReachable() const { return m_onlyShowReachable; }
    void setOnlyShowReachable(bool on) { m_onlyShowReachable = on; }
    int selectedServerTab() const { return m_selectedServerTab; }
    void setSelectedServerTab(int tab) { m_selectedServerTab = tab; }
    int lastSavedVersion() const { return m_lastSavedVersion; }
    void setLastSavedVersion(int version) { m_lastSavedVersion = version; }

    // The chat account, saved with the preferences.
    ChatAccount& chatAccount() { return m_chatAccount; }
    // Where the store posts its notifications.
    platform::NotificationCenter& notificationCenter() const { return m_center; }

    // One value of a launch URL's query (given percent-encoded, as in the URL): whole keys only,
    // the value percent-decoded; the empty text when the key is missing.
    static QString getValueFromQuery(const QString& query, const QString& key);

private:
    // A secret-store item: service and account.
    using SecretKey = std::pair<QString, QString>;
    using Secrets = std::map<SecretKey, platform::Secret>;
    struct SecretWrites;
    struct SecretReads;

    // What loading found that cannot be used.
    struct Unusable {
        int computers = 0;           // records, and the entries of a list of another kind
        bool otherSettings = false;  // preferences of another kind, keys no record reads, ...
        QString repeatedKey;         // the first key the file repeats, as the notice names it
    };

    bool handedToMainThread(std::function<void()> call);
    void post(const char* name, std::any object = {});
    void readPrefs(Unusable& unusable);
    void readList(ServerList& list, const char* key, Unusable& unusable);
    static void countRepeatedKeys(const platform::JsonRepeatedKeys& repeated, Unusable& unusable);
    void keepWhatCannotBeUsed(const Unusable& unusable);
    void scheduleWrite();
    void writePending();
    void writeLists();
    void writePrefs();
    void tell(StoreNotice notice);
    // Asks the secret store for the saved records' passwords and the chat password (all of them,
    // or only those of one record), and hands them to the records when it answers.
    void readSecrets(const std::shared_ptr<ServerInfo>& only, std::function<void()> then);
    void secretsRead(const SecretReads& reads);
    // Brings the secret store to what the records and the chat account want kept.
    void writeSecrets();
    void secretsWritten(const SecretWrites& writes);
    Secrets wantedSecrets() const;
    void afterSecretStore(std::function<void()> answer);
    void sweep(ServerList& list, bool isDiscoveredList);
    template <class Fn>
    void forEachSavedRecord(Fn fn) const;

    platform::Defaults& m_defaults;
    platform::SecretStore& m_secrets;
    platform::NotificationCenter& m_center;
    std::function<void()> m_showFirstRunNotice;

    ServerList m_savedServerList;
    ServerList m_discoveredBonjourServerList;
    ServerList m_jingleServerList;
    ServerList m_bonjourServerList;
    ServerList m_manualServerList;
    bool m_doBonjourDiscovery = false;
    bool m_onlyShowReachable = false;
    int m_lastSavedVersion = 0;
    int m_selectedServerTab = 1;
    ChatAccount m_chatAccount;

    platform::SecretQueue m_secretQueue{m_secrets};
    // What the secret store holds as far as it has answered, and what it will hold once the
    // writes on their way are kept; only the items read or written.
    Secrets m_storedSecrets;
    Secrets m_queuedSecrets;
    // Items whose read failed (a keyring left locked): not known, never removed.
    std::set<SecretKey> m_unreadSecrets;
    int m_secretReads = 0;          // reads on their way: writes wait for them
    bool m_secretsToWrite = false;  // a write waits for the reads
    bool m_secretWriteFailing = false;
    // Loading found passwords in the defaults file: it is written again once they are kept.
    bool m_rewriteAfterSecrets = false;

    QString m_whyNothingIsSaved;
    std::deque<StoreNotice> m_notices;
    bool m_listsToWrite = false;
    bool m_prefsToWrite = false;
    bool m_writeScheduled = false;
    bool m_writeFailing = false;
    // A queued write finds the store through this, and nothing once the store is gone.
    std::shared_ptr<ServerManager*> m_self = std::make_shared<ServerManager*>(this);
};

}  // namespace pellam
