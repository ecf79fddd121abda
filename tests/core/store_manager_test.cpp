/*
 * Tests of ServerManager, the store that keeps computer records in a defaults file and their
 * passwords in a secret store. Each test builds a store through the fixture's start(), acts on it,
 * and then checks one or more of these: the file on disk, the secret store, the notifications
 * recorded by an observer, or a store started again on the same file. The fixture's path, folder,
 * secret store and notification center outlive each start(), so a restarted store reads exactly
 * what the previous one wrote. Observers are attached after setup, so take() returns only the
 * notifications of the step under test.
 */
#include <thread>

#include <gtest/gtest.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include "StoreFixture.h"
#include "core/store/ServerManager.h"
#include "platform/system/RunLoop.h"

namespace pellam {
namespace {

using platform::Secret;
using test::makeServer;
using Lines = std::vector<std::string>;

// Adds nothing to the shared fixture; it only gathers these tests under the ServerStore name.
class ServerStore : public test::StoreFixture {};

// --- Loading, migration, saving ----------------------------------------------------------------

TEST_F(ServerStore, FreshInstallation) {
    ServerManager& sm = start();
    EXPECT_TRUE(sm.manualServerList().empty());
    EXPECT_TRUE(sm.bonjourServerList().empty());
    EXPECT_TRUE(sm.jingleServerList().empty());
    EXPECT_TRUE(sm.doBonjourDiscovery());
    EXPECT_FALSE(sm.onlyShowReachable());
    EXPECT_EQ(1, sm.selectedServerTab());
    // A store that has never written reports 199 as its last saved version; saveServers writes
    // 200, and the notice posted at start stops once a save has happened.
    EXPECT_EQ(199, sm.lastSavedVersion());
    EXPECT_EQ(1, m_notices);
    sm.saveServers();
    EXPECT_EQ(200, defaults().object("lastSavedVersion").toInt());
    start();
    EXPECT_EQ(0, m_notices);  // shown until the first save, not after
}

// A defaults file of an older version: one legacy list, records without "serverType" or
// "computerType", passwords in the clear.
TEST_F(ServerStore, OlderDefaultsFileLoadsAndItsPasswordsMove) {
    // The legacy entries cover several mappings. An isBonjour entry with isExternal becomes a
    // companion whose connecting port is its externalPort. macMode sets the Mac computer type.
    // Version 140 is raised to 200. The string port "3390" is read as the number 3390.
    writeFile(R"({
        "serverList": {
            "server0": {"name": "Den", "soulname": "den-svc", "address": "den.local",
                        "password": "den-pw", "isBonjour": true, "macMode": true, "port": 3389,
                        "version": 140, "controlsEnabled": true},
            "server1": {"name": "Attic", "soulname": "attic-svc", "address": "attic.local",
                        "password": "", "isExternal": true, "isBonjour": true,
                        "externalAddress": "attic.example.org", "externalPort": 6001},
            "server2": {"name": "Lab", "address": "lab.lan", "password": "lab-pw",
                        "sshPassword": "lab-ssh", "port": "3390", "shouldSavePassword": true}
        },
        "doBonjourDiscovery": false,
        "jingleUsername": "me@chat.example"
    })");
    ServerManager& sm = start();
    EXPECT_EQ(1, m_notices);
    EXPECT_EQ(199, sm.lastSavedVersion());
    EXPECT_FALSE(sm.doBonjourDiscovery());
    EXPECT_EQ("me@chat.example", sm.chatAccount().jingleUsername());
    // Lists come back sorted by name: Attic precedes Den although Den is server0 in the file.
    ASSERT_EQ(QStringList({"Attic", "Den"}), names(sm.bonjourServerList()));
    ASSERT_EQ(QStringList({"Lab"}), names(sm.manualServerList()));
    EXPECT_EQ(1, sm.selectedServerTab());  // more saved discovered computers than manual ones
    const auto& attic = sm.bonjourServerList()[0];
    const auto& den = sm.bonjourServerList()[1];
    const auto& lab = sm.manualServerList()[0];
    EXPECT_EQ(ServerTypeCompanion, attic->serverType());
    EXPECT_EQ(6001, attic->connectingPort());
    EXPECT_EQ(ServerTypeBonjour, den->serverType());
    EXPECT_EQ(ComputerTypeMac, den->computerType());
    EXPECT_EQ(200, den->version());
    EXPECT_EQ(3390, lab->port());
    // After migration the password is still held in memory as well as being moved into the secret
    // store.
    EXPECT_EQ("den-pw", den->password().text());
    EXPECT_EQ("lab-ssh", lab->sshPassword().text());

    // The passwords are now in the secret store, and the file no longer holds them.
    EXPECT_EQ(Secret("den-pw"),
              secret(ServerManager::kDesktopPasswordService, "bonjourServer/den-svc"));
    // Secrets are keyed by list and identity. A discovered record uses its soul name, as in
    // bonjourServer/den-svc. This manual one has no soul name and uses its name in lower case, as
    // in manualServer/lab.
    EXPECT_EQ(Secret("lab-pw"), secret(ServerManager::kDesktopPasswordService, "manualServer/lab"));
    EXPECT_EQ(Secret("lab-ssh"), secret(ServerManager::kSSHPasswordService, "manualServer/lab"));
    const QByteArray text = fileText();
    EXPECT_FALSE(text.contains("den-pw"));
    EXPECT_FALSE(text.contains("lab-pw"));
    EXPECT_FALSE(text.contains("lab-ssh"));
    // Once its records are moved into the new lists, the legacy serverList is left empty.
    EXPECT_TRUE(defaults().object("serverList").toMap().isEmpty());

    // Restarted, the records come back whole, their passwords from the secret store.
    ServerManager& again = start();
    ASSERT_EQ(QStringList({"Attic", "Den"}), names(again.bonjourServerList()));
    EXPECT_EQ("den-pw", again.bonjourServerList()[1]->password().text());
    EXPECT_EQ("lab-pw", again.manualServerList()[0]->password().text());
    EXPECT_EQ("lab-ssh", again.manualServerList()[0]->sshPassword().text());
}

TEST_F(ServerStore, LegacyListChoosesTheTab) {
    // Each case gives the serverType of each legacy entry and the tab expected. When entries
    // labelled discovered, companions included, outnumber manual ones, the tab is 1; a tie gives
    // 2. For {3, 0, 3} that is two discovered against one manual, so tab 1.
    const struct {
        const char* why;
        std::vector<int> types;
        int tab;
    } kCases[] = {
        {"two discovered, one manual", {1, 1, 0}, 1},
        {"one of each", {1, 0}, 2},
        {"companion counts as discovered", {3, 0, 3}, 1},
    };
    // Each round writes only its own legacy map, checks the migration, then clears the new lists
    // so the next round starts clean.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        QVariantMap legacy;
        for (std::size_t i = 0; i < c.types.size(); ++i)
            legacy.insert(QStringLiteral("server%1").arg(i),
                          QVariantMap{{"name", QStringLiteral("pc%1").arg(i)},
                                      {"soulname", QStringLiteral("svc%1").arg(i)},
                                      {"serverType", c.types[i]}});
        {
            // A separate Defaults writes the file and is destroyed before start(), so the store
            // reads only what was synchronized to disk.
            platform::Defaults d(m_path);
            d.setObject("serverList", legacy);
            // The stored tab of 0 is overridden by the tab the legacy list chooses.
            d.setObject("selectedServerTab", 0);
            ASSERT_TRUE(d.synchronize());
        }
        ServerManager& sm = start();
        EXPECT_EQ(c.tab, sm.selectedServerTab());
        sm.saveServers();
        EXPECT_TRUE(defaults().object("serverList").toMap().isEmpty());
        // No record is lost: the two new lists together hold as many records as the legacy map
        // had.
        EXPECT_EQ(c.types.size(), sm.manualServerList().size() + sm.bonjourServerList().size());
        // The migrated lists are dropped from the file; left in place, they would add to the next
        // round's counts.
        defaults().removeObject("manualServerList");
        defaults().removeObject("bonjourServerList");
        ASSERT_TRUE(defaults().synchronize());
    }
}

// Entry keys on disk are not trusted for order or identity; only the records' content matters.
TEST_F(ServerStore, EntriesAreReadWhateverTheirKeysAndWrittenByPosition) {
    {
        platform::Defaults d(m_path);
        d.setObject("manualServerList",
                    QVariantMap{{"manualServer7", QVariantMap{{"name", "beta"}, {"port", 3390}}},
                                {"manualServer2", QVariantMap{{"name", "Alpha"}, {"port", 3391}}}});
        ASSERT_TRUE(d.synchronize());
    }
    ServerManager& sm = start();
    // Order follows the names, not the keys: Alpha (manualServer2) comes before beta
    // (manualServer7).
    ASSERT_EQ(QStringList({"Alpha", "beta"}), names(sm.manualServerList()));
    sm.saveServers();
    platform::Defaults written(m_path);
    const QVariantMap list = written.object("manualServerList").toMap();
    // On save the keys are renumbered from 0 by position in the sorted list.
    EXPECT_EQ(QStringList({"manualServer0", "manualServer1"}), list.keys());
    EXPECT_EQ("Alpha", list.value("manualServer0").toMap().value("name").toString());
    // A written entry holds 45 fields: a record is written in full, not only with the two fields
    // it was read with.
    EXPECT_EQ(45, list.value("manualServer1").toMap().size());
}

TEST_F(ServerStore, PortsOutsideTheRangeAreRefusedWhenSavedAndKeptWhenLoaded) {
    {
        platform::Defaults d(m_path);
        d.setObject("manualServerList",
                    QVariantMap{{"manualServer0", QVariantMap{{"name", "odd"}, {"port", 70000}}}});
        ASSERT_TRUE(d.synchronize());
    }
    ServerManager& sm = start();
    ASSERT_EQ(1u, sm.manualServerList().size());
    // An out-of-range port read from the file is kept as it is, and saveServers writes it back
    // unchanged, as the restart shows.
    EXPECT_EQ(70000, sm.manualServerList()[0]->port());
    sm.saveServers();
    start();
    EXPECT_EQ(70000, m_store->manualServerList()[0]->port());

    const struct {
        int port;
        bool accepted;
    } kCases[] = {{0, false}, {1, true}, {65535, true}, {65536, false}, {-5, false}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.port);
        auto s = makeServer(QStringLiteral("pc%1").arg(c.port), ServerTypeManual);
        s->setPort(c.port);
        EXPECT_EQ(c.accepted, m_store->saveServer(s));
        // knowsAboutServer gives the filed record or null, so a refused save leaves nothing in the
        // lists.
        EXPECT_EQ(c.accepted, m_store->knowsAboutServer(*s) != nullptr);
    }
    auto odd = m_store->manualServerList()[0];
    ASSERT_EQ("odd", odd->name());
    // The range check applies to an existing record as well: the loaded record with port 70000 is
    // refused when saved through saveServer.
    EXPECT_FALSE(m_store->saveServer(odd));
}

TEST_F(ServerStore, FilingRecords) {
    ServerManager& sm = start();
    auto office = makeServer("Office", ServerTypeManual);
    ASSERT_TRUE(sm.saveServer(office));
    auto twin = makeServer("OFFICE", ServerTypeManual);
    // Names match without regard to case. OFFICE counts as the same computer, saveServer still
    // reports success, and knowsAboutServer maps the twin to the record filed first.
    ASSERT_TRUE(sm.saveServer(twin));
    EXPECT_EQ(QStringList({"Office"}), names(sm.manualServerList()));  // the twin is not added
    EXPECT_EQ(office, sm.knowsAboutServer(*twin));

    auto unnamed = makeServer("", ServerTypeManual);
    unnamed->setAddress("10.0.0.7");
    ASSERT_TRUE(sm.saveServer(unnamed));
    EXPECT_EQ(QStringList({"10.0.0.7", "Office"}), names(sm.manualServerList()));

    auto jingle = makeServer("Remote", ServerTypeJingle);
    jingle->setXmppJid("pc@chat/srv_rdp");
    ASSERT_TRUE(sm.saveServer(jingle));
    EXPECT_EQ(jingle, sm.knowsAboutServer(*jingle));

    // A discovered computer that is saved leaves the discovered list for the saved one.
    auto seen = makeServer("Den", ServerTypeBonjour, "den-svc");
    seen->setIsOnline(true);
    // The discovered list holds the store's own copy of an announced record; the saved copy taken
    // from that list leaves it when filed.
    sm.serversDiscovered({seen});
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
    auto filed = sm.discoveredBonjourServerList()[0];
    ASSERT_TRUE(sm.saveServer(filed));
    EXPECT_TRUE(sm.discoveredBonjourServerList().empty());
    EXPECT_EQ(QStringList({"Den"}), names(sm.bonjourServerList()));

    // After a restart the filed records come back in their own lists: two manual, one rendezvous
    // and one saved discovered record.
    start();
    EXPECT_EQ(2u, m_store->manualServerList().size());
    EXPECT_EQ(1u, m_store->jingleServerList().size());
    EXPECT_EQ(1u, m_store->bonjourServerList().size());
}

TEST_F(ServerStore, PasswordsLiveInTheSecretStore) {
    ServerManager& sm = start();
    auto office = makeServer("Office", ServerTypeManual);
    office->setPassword(Secret("desk-1"));
    office->setSshPassword(Secret("ssh-1"));
    ASSERT_TRUE(sm.saveServer(office));
    EXPECT_EQ(Secret("desk-1"),
              secret(ServerManager::kDesktopPasswordService, "manualServer/office"));
    EXPECT_EQ(Secret("ssh-1"), secret(ServerManager::kSSHPasswordService, "manualServer/office"));
    EXPECT_FALSE(fileText().contains("desk-1"));
    EXPECT_FALSE(fileText().contains("ssh-1"));

    // Renamed: the secrets follow the record's identity.
    office->setName("Study");
    // The record still holds its password in memory, so the save has a value to write under the
    // new key.
    ASSERT_TRUE(office->password().text() == "desk-1");
    ASSERT_TRUE(sm.saveServer(office));
    EXPECT_EQ(std::nullopt, secret(ServerManager::kDesktopPasswordService, "manualServer/office"));
    EXPECT_EQ(Secret("desk-1"),
              secret(ServerManager::kDesktopPasswordService, "manualServer/study"));

    start();
    ASSERT_EQ(1u, m_store->manualServerList().size());
    auto study = m_store->manualServerList()[0];
    EXPECT_EQ("desk-1", study->password().text());
    EXPECT_EQ("ssh-1", study->sshPassword().text());

    // Turning "save password" off deletes the stored secret, each one on its own.
    study->setShouldSavePassword(false);
    // Turning off the desktop flag removes only the desktop secret; the SSH secret stays until its
    // own flag is cleared.
    ASSERT_TRUE(m_store->saveServer(study));
    EXPECT_EQ(std::nullopt, secret(ServerManager::kDesktopPasswordService, "manualServer/study"));
    EXPECT_EQ(Secret("ssh-1"), secret(ServerManager::kSSHPasswordService, "manualServer/study"));
    study->setShouldSaveSSHPassword(false);
    ASSERT_TRUE(m_store->saveServer(study));
    EXPECT_EQ(0u, m_secrets.count());
    start();
    // With nothing kept in the secret store, a restarted record loads with an empty password.
    EXPECT_TRUE(m_store->manualServerList()[0]->password().empty());

    // A deleted record takes its secrets with it.
    auto lab = makeServer("Lab", ServerTypeManual);
    lab->setPassword(Secret("lab-pw"));
    ASSERT_TRUE(m_store->saveServer(lab));
    EXPECT_EQ(1u, m_secrets.count());
    // deleteServer removes the record's secrets along with the record, taking the secret count
    // from 1 back to 0.
    m_store->deleteServer(lab, ServerManager::DiscoveredTab::Unchanged);
    EXPECT_EQ(0u, m_secrets.count());
}

// The secret store keeps the chat password that signed in last for the account named, never one
// only typed: a refused one leaves the earlier in place.
TEST_F(ServerStore, ChatPassword) {
    ServerManager& sm = start();
    sm.chatAccount().setJingleUsername("me@chat.example");
    sm.chatAccount().setJinglePassword(Secret("typed-pw"));
    // A password that is only typed is not kept; the secret store stays empty until
    // setSignedInPassword names the same account.
    sm.savePrefs();
    EXPECT_EQ(std::nullopt, secret(ServerManager::kChatPasswordService, "me@chat.example"))
        << "typed, not yet signed in";
    sm.chatAccount().setSignedInPassword("me@chat.example", Secret("chat-pw"));
    sm.savePrefs();
    EXPECT_EQ(Secret("chat-pw"), secret(ServerManager::kChatPasswordService, "me@chat.example"));
    EXPECT_FALSE(fileText().contains("chat-pw"));

    start();
    EXPECT_EQ("me@chat.example", m_store->chatAccount().jingleUsername());
    EXPECT_EQ("chat-pw", m_store->chatAccount().jinglePassword().text());
    EXPECT_TRUE(m_store->chatAccount().jingleSavePassword());
    // A later typed password that never signs in leaves the stored one as it was.
    m_store->chatAccount().setJinglePassword(Secret("refused-pw"));
    m_store->savePrefs();
    EXPECT_EQ(Secret("chat-pw"), secret(ServerManager::kChatPasswordService, "me@chat.example"))
        << "the one that signed in stays";

    // Another account: the earlier account's password goes, and none is kept for the new one
    // until it signs in.
    m_store->chatAccount().setJingleUsername("other@chat.example");
    // Changing the user name drops the old account's secret, so the store is empty until the new
    // account signs in.
    m_store->savePrefs();
    EXPECT_EQ(0u, m_secrets.count());
    m_store->chatAccount().setSignedInPassword("other@chat.example", Secret("other-pw"));
    m_store->savePrefs();
    EXPECT_EQ(Secret("other-pw"),
              secret(ServerManager::kChatPasswordService, "other@chat.example"));

    m_store->chatAccount().setJingleSavePassword(false);
    // Clearing the save flag removes the secret. A restart then reads the flag as off and the
    // password as empty.
    m_store->savePrefs();
    EXPECT_EQ(0u, m_secrets.count());
    start();
    EXPECT_FALSE(m_store->chatAccount().jingleSavePassword());
    EXPECT_TRUE(m_store->chatAccount().jinglePassword().empty());
}

TEST_F(ServerStore, PreferencesAreWrittenOnlyWhenSaved) {
    ServerManager& sm = start();
    // Setters change only the running store; a restart without savePrefs reads the earlier values.
    sm.setOnlyShowReachable(true);
    sm.setSelectedServerTab(2);
    sm.setDoBonjourDiscovery(false);
    start();
    EXPECT_FALSE(m_store->onlyShowReachable());
    m_store->setOnlyShowReachable(true);
    m_store->setSelectedServerTab(2);
    m_store->setDoBonjourDiscovery(false);
    m_store->savePrefs();
    start();
    EXPECT_TRUE(m_store->onlyShowReachable());
    EXPECT_EQ(2, m_store->selectedServerTab());
    EXPECT_FALSE(m_store->doBonjourDiscovery());
}

TEST_F(ServerStore, LaunchUrlQuery) {
    // A key that is absent yields an empty string, and values are percent-decoded as UTF-8, so
    // name=B%C3%BCro yields Büro.
    EXPECT_EQ("3390", ServerManager::getValueFromQuery("port=3390&name=Office", "port"));
    EXPECT_EQ("", ServerManager::getValueFromQuery("port=3390&name=Office", "domain"));
    EXPECT_EQ("Büro", ServerManager::getValueFromQuery("sshUsername=x&name=B%C3%BCro", "name"));
}

// --- The discovery merge and its notifications -----------------------------------------------

std::shared_ptr<ServerInfo> announced(const QString& soulname, int type, const QString& address,
                                      int port = 3389) {
    // Uses the soul name as the name too. The record is online, with an address and port, as a
    // discovery would report it.
    auto s = makeServer(soulname, type, soulname);
    s->setAddress(address);
    s->setPort(port);
    s->setIsOnline(true);
    return s;
}

TEST_F(ServerStore, DiscoveryAddsANewComputer) {
    ServerManager& sm = start();
    test::RecordingObserver observer(m_center);
    auto den = announced("den", ServerTypeBonjour, "10.0.0.2");
    sm.serversDiscovered({den});
    // One merge posts UpdateBegin, its additions and UpdateEnd, then one Updated for each
    // announced record after the end.
    EXPECT_EQ(Lines({"UpdateBegin", "Added den", "UpdateEnd", "Updated den"}), observer.take());
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
    const auto& copy = sm.discoveredBonjourServerList()[0];
    EXPECT_NE(den, copy);  // the notification carried the announced record, the list a copy
    EXPECT_EQ("10.0.0.2", copy->address());
    EXPECT_TRUE(copy->isOnline());
    EXPECT_TRUE(copy->existsInThisRefresh());

    // Seen again: updated in place, nothing added.
    sm.serversDiscovered({announced("den", ServerTypeBonjour, "10.0.0.9", 3390)});
    EXPECT_EQ(Lines({"UpdateBegin", "UpdateEnd", "Updated den"}), observer.take());
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
    EXPECT_EQ("10.0.0.9", copy->address());
    EXPECT_EQ(3390, copy->port());
}

TEST_F(ServerStore, DiscoveryTurnsASavedTwinIntoACompanion) {
    ServerManager& sm = start();
    auto den = makeServer("Den", ServerTypeBonjour, "den");
    den->setSshUsername("mine");
    // The saved record has an SSH user name of its own, and that decides how the merge treats the
    // peer's SSH settings below.
    ASSERT_TRUE(sm.saveServer(den));
    test::RecordingObserver observer(m_center);
    // The saved list is on disk when the merge ends, before the per-record updates.
    bool savedAtEnd = false;
    // The observer reads the file the moment UpdateEnd is posted, to prove the companion type was
    // written before the per-record updates.
    const auto endId = m_center.addObserver(kBonjourServerUpdateEnd, [&](const auto&) {
        platform::Defaults onDisk(m_path);
        const QVariantMap entry =
            onDisk.object("bonjourServerList").toMap().value("bonjourServer0").toMap();
        savedAtEnd = entry.value("serverType").toInt() == ServerTypeCompanion;
    });

    auto peer = announced("den", ServerTypeCompanion, "10.0.0.2", 3390);
    peer->setPortkey("pk");
    peer->setExternalAddress("den.example.org");
    peer->setExternalPort(6000);
    peer->setSshEnabled(true);
    peer->setSshUsername("theirs");
    peer->setSshHost("gate:2222");
    sm.serversDiscovered({peer});
    m_center.removeObserver(endId);

    // There is no Added: the saved twin absorbs the announcement instead of a new discovered entry
    // being created.
    EXPECT_EQ(Lines({"UpdateBegin", "UpdateEnd", "Updated den"}), observer.take());
    EXPECT_TRUE(savedAtEnd);
    EXPECT_TRUE(sm.discoveredBonjourServerList().empty());
    EXPECT_EQ(ServerTypeCompanion, den->serverType());
    EXPECT_EQ("pk", den->portkey());
    EXPECT_EQ("den.example.org", den->externalAddress());
    EXPECT_EQ(6000, den->externalPort());
    EXPECT_FALSE(den->sshEnabled());         // the user set up SSH (a user name): kept off
    EXPECT_EQ("mine", den->sshUsername());   // its own is kept
    EXPECT_EQ("gate:2222", den->sshHost());  // its own was empty
    EXPECT_EQ("10.0.0.2", den->address());
    EXPECT_EQ(3390, den->port());
    EXPECT_TRUE(den->isOnline());
}

TEST_F(ServerStore, DiscoverySweepWithTheFilterOff) {
    ServerManager& sm = start();
    ASSERT_TRUE(sm.saveServer(makeServer("Saved", ServerTypeBonjour, "saved")));
    // The first merge lists all three, with the saved one matched to its saved twin. The empty
    // merge that follows acts as a sweep of all of them.
    sm.serversDiscovered({announced("saved", ServerTypeBonjour, "10.0.0.1"),
                          announced("gone", ServerTypeBonjour, "10.0.0.3"),
                          announced("companion", ServerTypeCompanion, "10.0.0.4")});
    test::RecordingObserver observer(m_center);
    sm.serversDiscovered({});
    // The saved computer stays, offline, without a removal; the unsaved one goes; the unsaved
    // companion becomes a plain discovered computer and stays.
    EXPECT_EQ(Lines({"UpdateBegin", "Removed gone d=1 row=1", "UpdateEnd", "Updated saved",
                     "Updated companion"}),
              observer.take());
    // The saved record stays in its list, marked offline.
    ASSERT_EQ(1u, sm.bonjourServerList().size());
    EXPECT_FALSE(sm.bonjourServerList()[0]->isOnline());
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
    // The unsaved companion is demoted to a plain discovered record and kept offline.
    EXPECT_EQ(ServerTypeBonjour, sm.discoveredBonjourServerList()[0]->serverType());
    EXPECT_FALSE(sm.discoveredBonjourServerList()[0]->isOnline());

    // A second sweep removes the former companion. Now unsaved, offline and the only discovered
    // entry, it is at row 0. The row is a position in the sorted discovered list, which is also
    // why gone was row 1 behind companion.
    sm.serversDiscovered({});
    EXPECT_EQ(Lines({"UpdateBegin", "Removed companion d=1 row=0", "UpdateEnd", "Updated saved"}),
              observer.take());
}

TEST_F(ServerStore, DiscoverySweepWithTheFilterOn) {
    ServerManager& sm = start();
    ASSERT_TRUE(sm.saveServer(makeServer("Alpha", ServerTypeBonjour, "alpha")));
    ASSERT_TRUE(sm.saveServer(makeServer("Beta", ServerTypeBonjour, "beta")));
    // With the filter on, only reachable records are shown, so removals count rows among those
    // alone.
    sm.setOnlyShowReachable(true);
    sm.serversDiscovered({announced("beta", ServerTypeBonjour, "10.0.0.2")});
    test::RecordingObserver observer(m_center);
    sm.serversDiscovered({});
    // Beta had row 0 among the reachable records (Alpha, offline, is not counted); Alpha was
    // already hidden and gets nothing. Both stay saved.
    EXPECT_EQ(Lines({"UpdateBegin", "Removed beta d=0 row=0", "UpdateEnd"}), observer.take());
    EXPECT_EQ(2u, sm.bonjourServerList().size());

    // A saved twin that comes back becomes visible again.
    sm.serversDiscovered({announced("alpha", ServerTypeBonjour, "10.0.0.1")});
    EXPECT_EQ(Lines({"UpdateBegin", "Added alpha", "UpdateEnd", "Updated alpha"}), observer.take());
}

TEST_F(ServerStore, DiscoveryTwinInTheDiscoveredListOfAnotherType) {
    ServerManager& sm = start();
    // The companion announcement goes into the discovered list, with no saved twin to merge into.
    sm.serversDiscovered({announced("tw", ServerTypeCompanion, "10.0.0.1")});
    test::RecordingObserver observer(m_center);
    // Announced now as a plain service: the companion twin takes the address but stays unmarked,
    // so the sweep turns it into a plain discovered computer, offline.
    sm.serversDiscovered({announced("tw", ServerTypeBonjour, "10.0.0.5")});
    EXPECT_EQ(Lines({"UpdateBegin", "UpdateEnd", "Updated tw"}), observer.take());
    ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
    const auto& tw = sm.discoveredBonjourServerList()[0];
    EXPECT_EQ("10.0.0.5", tw->address());
    EXPECT_EQ(ServerTypeBonjour, tw->serverType());
    EXPECT_FALSE(tw->isOnline());
}

TEST_F(ServerStore, DeletingASavedComputerThatDiscoveryStillSees) {
    for (const auto tab :
         {ServerManager::DiscoveredTab::Update, ServerManager::DiscoveredTab::Unchanged}) {
        // Each tab mode gets its own fresh store, and the second one starts from the file the
        // first left behind.
        const bool update = tab == ServerManager::DiscoveredTab::Update;
        SCOPED_TRACE(update ? "with the flag" : "without the flag");
        ServerManager& sm = start();
        auto den = makeServer("My Den", ServerTypeBonjour, "den");
        ASSERT_TRUE(sm.saveServer(den));
        sm.serversDiscovered({announced("den", ServerTypeBonjour, "10.0.0.2")});
        test::RecordingObserver observer(m_center);
        // With Update, the record leaves its saved row and is added back as discovered; with
        // Unchanged, nothing is posted.
        sm.deleteServer(den, tab);
        EXPECT_EQ(update ? Lines({"Removed den d=0 row=0", "Added den"}) : Lines(),
                  observer.take());
        EXPECT_TRUE(sm.bonjourServerList().empty());
        ASSERT_EQ(1u, sm.discoveredBonjourServerList().size());
        // The same object moves into the discovered list, its name reset to its soul name "den".
        EXPECT_EQ(den, sm.discoveredBonjourServerList()[0]);
        EXPECT_EQ("den", den->name());
        sm.deleteServer(den, ServerManager::DiscoveredTab::Update);  // not saved: nothing happens
        EXPECT_EQ(1u, sm.discoveredBonjourServerList().size());
        EXPECT_TRUE(observer.take().empty());
        // The restart shows that the deletion reached the file.
        start();
        EXPECT_TRUE(m_store->bonjourServerList().empty());
    }
}

TEST_F(ServerStore, DeletingManualAndRendezvousComputersAlwaysNotifies) {
    ServerManager& sm = start();
    auto lab = makeServer("Lab", ServerTypeManual);
    auto remote = makeServer("Remote", ServerTypeJingle);
    ASSERT_TRUE(sm.saveServer(lab));
    ASSERT_TRUE(sm.saveServer(remote));
    test::RecordingObserver observer(m_center);
    sm.deleteServer(lab, ServerManager::DiscoveredTab::Unchanged);
    sm.deleteServer(remote, ServerManager::DiscoveredTab::Unchanged);
    // Manual and rendezvous removals are posted by name alone, without the list and row that
    // discovered removals carry.
    EXPECT_EQ(Lines({"Removed Lab", "Removed Remote"}), observer.take());
    start();
    EXPECT_TRUE(m_store->manualServerList().empty());
    EXPECT_TRUE(m_store->jingleServerList().empty());
}

// --- The rendezvous merge ----------------------------------------------------------------------

TEST_F(ServerStore, RendezvousMerge) {
    ServerManager& sm = start();
    test::RecordingObserver observer(m_center);
    const auto rendezvous = [](const QString& name, const QString& jid) {
        auto s = makeServer(name, ServerTypeJingle, jid);
        s->setXmppJid(jid);
        s->setIsOnline(true);
        return s;
    };
    auto zed = rendezvous("Zed", "zed@chat/srv_rdp");
    // The second argument says whether the record is online; the offline case below passes false.
    sm.updateOrAddJingleServer(zed, true);
    auto amy = rendezvous("Amy", "amy@chat/srv_rdp");
    sm.updateOrAddJingleServer(amy, true);
    // Rendezvous records are announced by their JID, not by their display name.
    EXPECT_EQ(Lines({"Added zed@chat/srv_rdp", "Added amy@chat/srv_rdp"}), observer.take());
    EXPECT_EQ(QStringList({"Amy", "Zed"}), names(sm.jingleServerList()));  // sorted into place

    auto update = rendezvous("Zed again", "zed@chat/srv_rdp");
    update->setPort(3390);
    update->setSshEnabled(true);
    sm.updateOrAddJingleServer(update, true);
    // The update is posted with its row in the sorted list: Zed is at row 1 behind Amy.
    EXPECT_EQ(Lines({"Updated 1"}), observer.take());
    EXPECT_EQ(2u, sm.jingleServerList().size());
    EXPECT_EQ(3390, zed->port());
    EXPECT_TRUE(zed->sshEnabled());

    // Going offline: a bare record with only the JID as its soul name.
    auto bare = std::make_shared<ServerInfo>();
    bare->setSoulname("amy@chat/srv_rdp");
    sm.updateOrAddJingleServer(bare, false);
    // A bare record matched by its soul name only changes the online state of the listed Amy, at
    // row 0.
    EXPECT_EQ(Lines({"Updated 0"}), observer.take());
    EXPECT_FALSE(amy->isOnline());

    // Marking every rendezvous record offline posts no notification.
    sm.setJingleServersOffline();
    EXPECT_FALSE(zed->isOnline());
    EXPECT_TRUE(observer.take().empty());
}

// --- A folder the store cannot write ---------------------------------------------------------

// While it lives, this thread may not write the folder: as the user "nobody" when root (who may
// write anything), else by the folder's mode.
class FolderNotWritable {
public:
    // When running as root, the folder is left at 0755 and the thread's file-system user is
    // switched; otherwise the mode 0555 alone bars writing.
    explicit FolderNotWritable(const std::string& folder) : m_folder(folder) {
        m_asNobody = ::geteuid() == 0;
        ::chmod(m_folder.c_str(), m_asNobody ? 0755 : 0555);
        if (m_asNobody)
            ::setfsuid(65534);  // this thread only
    }
    ~FolderNotWritable() {
        // The file-system user goes back first: as the other user, the chmod of a folder it does
        // not own would fail.
        if (m_asNobody)
            ::setfsuid(0);
        ::chmod(m_folder.c_str(), 0700);
    }

private:
    std::string m_folder;
    bool m_asNobody = false;
};

TEST_F(ServerStore, WhereNoCopyCanBeKeptNothingIsWrittenOverTheFile) {
    // Lab has a port that is not a number and is dropped on load, so the file holds a record the
    // store cannot keep.
    writeFile(R"({"manualServerList": {"manualServer0": {"name": "Office", "port": 3389},
                                       "manualServer1": {"name": "Lab", "port": "abc"}}})");
    ::chmod(m_path.toLocal8Bit().constData(), 0644);
    const QByteArray before = fileText();
    {
        // Because the folder cannot be written during loading, no copy of the file holding the
        // dropped record can be made.
        FolderNotWritable folder(m_dir.path());  // while the store loads
        start();
    }
    ServerManager& sm = *m_store;
    const std::optional<StoreNotice> notice = sm.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ("Computers Cannot Be Saved", notice->title);
    EXPECT_TRUE(notice->message.contains("no copy of it could be kept"))
        << notice->message.toStdString();
    EXPECT_EQ(notice->message, sm.whyNothingIsSaved());
    // Only the readable record is listed; Lab survives in the file, not in the store.
    EXPECT_EQ(QStringList{"Office"}, names(sm.manualServerList()));
    // The folder can be written again, and still nothing is written over what was not kept.
    EXPECT_FALSE(sm.saveServer(makeServer("New", ServerTypeManual)));
    sm.saveServers();
    m_store.reset();
    EXPECT_EQ(before, fileText());
    // Neither a copy nor a temporary file is left in the folder.
    EXPECT_EQ(QStringList{"defaults.json"}, QDir(m_dir.path().c_str()).entryList(QDir::Files));
}

TEST_F(ServerStore, AFailedWriteIsSaidOnceUntilAWriteSucceeds) {
    ServerManager& sm = start();
    // Clears the notice a fresh store posts at start, so the failure notice is the next one.
    sm.takeNotice();
    int posted = 0;
    const auto observer =
        m_center.addObserver(kServerStoreNotice, [&](const platform::Notification&) { ++posted; });
    int saves = 0;
    const auto failedSave = [&] {  // a new computer each time: a save that changes nothing writes
        FolderNotWritable folder(m_dir.path());  // nothing, and so cannot fail
        sm.saveServer(makeServer(QStringLiteral("pc%1").arg(++saves), ServerTypeManual));
    };
    failedSave();
    // The first failed write posts one notice and keeps it for takeNotice.
    ASSERT_EQ(1, posted);
    const std::optional<StoreNotice> notice = sm.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ("Computers Not Saved", notice->title);
    EXPECT_TRUE(notice->message.startsWith(
        QStringLiteral("Your computers could not be saved: %1 cannot be written (").arg(m_path)));
    failedSave();
    EXPECT_EQ(1, posted) << "said once";
    EXPECT_FALSE(sm.takeNotice());
    // A successful write resets the once-only rule, so the next failure is posted again.
    sm.saveServers();  // written: the next failure is said again
    failedSave();
    EXPECT_EQ(2, posted);
    m_center.removeObserver(observer);
}

// A secret store that refuses: the record keeps its password for this run, is never shown as
// saved, and the user is told once until a password is kept again.
TEST_F(ServerStore, APasswordTheSecretStoreRefusesIsSaidAndNotShownAsSaved) {
    using State = ServerManager::PasswordState;
    ServerManager& sm = start();
    // Drains every notice left from start, so posted counts only the secret store's refusals.
    while (sm.takeNotice()) {}
    int posted = 0;
    const auto observer =
        m_center.addObserver(kServerStoreNotice, [&](const platform::Notification&) { ++posted; });
    auto office = makeServer("Office", ServerTypeManual);
    // No password at all gives None; a new record that holds one reports Saved until a save shows
    // otherwise.
    EXPECT_EQ(State::None, sm.passwordState(*office));
    office->setPassword(Secret("desk-1"));
    EXPECT_EQ(State::Saved, sm.passwordState(*office)) << "a new record keeps it until saved";

    m_secrets.setFailing(true);
    ASSERT_TRUE(sm.saveServer(office));
    // The record is still filed (saveServer returns true) while its password is marked not saved.
    EXPECT_EQ(State::NotSaved, sm.passwordState(*office));
    EXPECT_EQ("desk-1", office->password().text()) << "it serves this run's sessions";
    ASSERT_EQ(1, posted);
    std::optional<StoreNotice> notice = sm.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ("Password Not Saved", notice->title);
    EXPECT_EQ(QStringLiteral("The password of Office was not saved: %1. It is used until Pellam "
                             "quits.")
                  .arg(platform::MemorySecretStore::kFailure),
              notice->message);
    office->setPassword(Secret("desk-2"));
    ASSERT_TRUE(sm.saveServer(office));
    EXPECT_EQ(1, posted) << "said once";
    // A second refusal in a row posts nothing new, and the state stays NotSaved.
    EXPECT_EQ(State::NotSaved, sm.passwordState(*office));

    m_secrets.setFailing(false);
    // saveServers retries the refused password, now "desk-2", and it is stored.
    sm.saveServers();  // refused changes are tried again at the next save
    EXPECT_EQ(State::Saved, sm.passwordState(*office));
    EXPECT_EQ(Secret("desk-2"), secret(ServerManager::kDesktopPasswordService, "manualServer/office"));

    // Kept once, a refusal is said again; a password that could not be removed says so.
    m_secrets.setFailing(true);
    office->setShouldSavePassword(false);
    office->setPassword(Secret());
    // Clearing the flag and the password asks for a removal, which the failing store refuses, and
    // that is posted as a new notice.
    ASSERT_TRUE(sm.saveServer(office));
    ASSERT_EQ(2, posted);
    notice = sm.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ("Password Not Removed", notice->title);
    m_secrets.setFailing(false);
    sm.saveServers();
    // With the store working again, the next save completes the removal.
    EXPECT_EQ(0u, m_secrets.count());
    m_center.removeObserver(observer);
}

// Passwords that could not be read at start are said, never removed by a save, and asked for
// again before a session of their computer.
TEST_F(ServerStore, PasswordsThatCannotBeReadAreSaidAndAskedForAgainBeforeASession) {
    auto lab = makeServer("Lab", ServerTypeManual);
    lab->setPassword(Secret("lab-pw"));
    // The password is first stored with a working secret store, so the failing restart has
    // something it cannot read.
    ASSERT_TRUE(start().saveServer(lab));
    m_secrets.setFailing(true);
    ServerManager& sm = start();
    const std::optional<StoreNotice> notice = sm.takeNotice();
    ASSERT_TRUE(notice);
    EXPECT_EQ("Passwords Not Read", notice->title);
    EXPECT_TRUE(notice->message.startsWith(
        QStringLiteral("Your saved passwords could not be read: %1.")
            .arg(platform::MemorySecretStore::kFailure)))
        << notice->message.toStdString();
    const auto listed = sm.manualServerList().at(0);
    // An unread password loads as empty rather than stopping the record from loading.
    EXPECT_TRUE(listed->password().empty());
    m_secrets.setFailing(false);
    // A save after recovery does not take the empty in-memory password as a deletion.
    sm.saveServers();
    EXPECT_EQ(Secret("lab-pw"), secret(ServerManager::kDesktopPasswordService, "manualServer/lab"))
        << "what could not be read is not removed";

    bool ready = false;
    // With the secret store readable again, the password is fetched and the callback runs before
    // whenPasswordsRead returns.
    sm.whenPasswordsRead(listed, [&] { ready = true; });
    EXPECT_TRUE(ready);
    EXPECT_EQ("lab-pw", listed->password().text());
    EXPECT_EQ(ServerManager::PasswordState::Saved, sm.passwordState(*listed));
    // The successful read leaves no notice pending.
    EXPECT_FALSE(sm.takeNotice());
}

// --- Threads -----------------------------------------------------------------------------------

// A session thread saving its record: the store files it on the main thread, later.
TEST_F(ServerStore, SavesFromAnotherThreadAreHandedToTheMainThread) {
    int argc = 1;
    char name[] = "store_test";
    char* argv[] = {name, nullptr};
    // The application's event loop lets the main thread run the saves handed over from the session
    // thread.
    QCoreApplication app(argc, argv);
    ServerManager& sm = start();
    auto office = makeServer("Office", ServerTypeManual);
    bool accepted = false;
    std::thread session([&] {
        auto refused = makeServer("Refused", ServerTypeManual);
        refused->setPort(0);
        // From another thread, saveServer still answers at once, true for a valid record and false
        // for port 0, while the filing itself waits for the main thread.
        accepted = sm.saveServer(office) && !sm.saveServer(refused);
    });
    session.join();
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(sm.manualServerList().empty());  // not touched from the session thread
    // Runs the main thread's loop until the deferred save has filed the record, bounded by the
    // given times.
    EXPECT_TRUE(platform::runLoopUntil([&] { return !sm.manualServerList().empty(); },
                                       platform::Millis(10), platform::Millis(5000)));
    EXPECT_EQ(QStringList({"Office"}), names(sm.manualServerList()));
    // The restart shows the handed-over save reached the file.
    start();
    EXPECT_EQ(1u, m_store->manualServerList().size());
}

}  // namespace
}  // namespace pellam
