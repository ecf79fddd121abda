// The server tabs' logic without widgets: which rows each tab shows under the All/Online filter,
// how a row looks, what taps and deletions do, and how the Discovered tab follows the store's
// notifications row by row.
#include <gtest/gtest.h>

#include "rendezvous/JingleManager.h"
#include "shell/ShellFixture.h"
#include "shell/tabs/BonjourServerTab.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/ManualServerTab.h"

namespace pellam::test {
namespace {

using platform::IndexPath;
using Accessory = platform::TableRow::Accessory;

std::shared_ptr<ServerInfo> announced(const QString& name, int type = ServerTypeBonjour) {
    auto s = makeServer(name, type, name.toLower());
    s->setIsOnline(true);
    return s;
}

// A rendezvous computer whose JID is built from its lowercased name, online or not as asked.
std::shared_ptr<ServerInfo> jingle(const QString& name, bool online) {
    auto s = makeServer(name, ServerTypeJingle);
    s->setXmppJid(name.toLower() + "@chat.example/srv_rdp");
    s->setIsOnline(online);
    return s;
}

class TabsTest : public ShellFixture {
protected:
    // All three tabs share one store, and the rendezvous tab also takes a JingleManager built over
    // it. Each tab reports to its own recording display, so every tab's updates can be checked on
    // their own.
    TabsTest() {
        start();
        m_jm = std::make_unique<rendezvous::JingleManager>(*m_store, defaults());
        m_bonjourTab = std::make_unique<BonjourServerTab>(*m_store, m_center, m_services);
        m_manualTab = std::make_unique<ManualServerTab>(*m_store, m_center, m_services);
        m_jingleTab = std::make_unique<JingleServerTab>(*m_store, m_center, m_services, *m_jm);
        m_bonjourTab->setDisplay(&m_bonjourDisplay);
        m_manualTab->setDisplay(&m_manualDisplay);
        m_jingleTab->setDisplay(&m_jingleDisplay);
    }
    // A new process on the same defaults; the tabs go with the old store.
    ServerManager& restart() {
        // The tabs and the JingleManager hold the old store, so they are destroyed before start()
        // replaces it.
        m_bonjourTab.reset();
        m_manualTab.reset();
        m_jingleTab.reset();
        m_jm.reset();
        return start();
    }
    // A saved manual computer, a saved discovered computer that discovery no longer sees, and two
    // rendezvous computers, one of them offline.
    void fillLists() {
        // Den is discovered, saved, then dropped from discovery. It stays in the Discovered tab's
        // saved section as a known but offline computer.
        m_store->saveServer(makeServer("Office", ServerTypeManual));
        m_store->serversDiscovered({announced("Den")});
        auto den = m_store->discoveredBonjourServerList().at(0);
        m_store->saveServer(den);
        m_store->serversDiscovered({});
        m_store->updateOrAddJingleServer(jingle("Cloudy", true), true);
        m_store->updateOrAddJingleServer(jingle("Faraway", false), false);
        // Clears what the filling made the displays record, so each test checks only its own
        // updates.
        m_bonjourDisplay.take();
        m_jingleDisplay.take();
    }
    static QStringList rows(ServerTab& tab) {
        // Row texts in order, section by section, as the tab reports them.
        QStringList names;
        for (int s = 0; s < tab.numberOfSections(); ++s)
            for (int r = 0; r < tab.numberOfRows(s); ++r) names << tab.rowAt({s, r}).text;
        return names;
    }

    std::unique_ptr<rendezvous::JingleManager> m_jm;
    std::unique_ptr<BonjourServerTab> m_bonjourTab;
    std::unique_ptr<ManualServerTab> m_manualTab;
    std::unique_ptr<JingleServerTab> m_jingleTab;
    RecordingDisplay m_bonjourDisplay, m_manualDisplay, m_jingleDisplay;
};

TEST_F(TabsTest, OnlineFilterHidesUnreachableComputersInEveryTabAndPersists) {
    fillLists();
    EXPECT_EQ(QStringList({"Cloudy", "Faraway"}), rows(*m_jingleTab));
    EXPECT_EQ(QStringList({"Den"}), rows(*m_bonjourTab));
    EXPECT_EQ(QStringList({"Office"}), rows(*m_manualTab));

    // Choosing Online on one tab reloads it and changes the filter for every tab; the offline Den
    // and Faraway disappear. The choice is kept by the store and survives a restart.
    m_jingleTab->segmentSelected(ServerTab::SegmentOnline);
    EXPECT_EQ(std::vector<std::string>{"reload"}, m_jingleDisplay.take());
    EXPECT_EQ(QStringList({"Cloudy"}), rows(*m_jingleTab));
    EXPECT_EQ(QStringList(), rows(*m_bonjourTab));
    EXPECT_EQ(QStringList({"Office"}), rows(*m_manualTab))
        << "manual computers are always reachable";
    EXPECT_EQ(ServerTab::SegmentOnline, m_bonjourTab->segmentSelection())
        << "one choice for all tabs";
    EXPECT_FALSE(m_manualTab->showsSegment());

    EXPECT_TRUE(restart().onlyShowReachable());
}

TEST_F(TabsTest, RowPresentation) {
    auto companion = announced("Studio", ServerTypeCompanion);
    auto offlineJingle = jingle("Faraway", false);
    auto manual = makeServer("Office", ServerTypeManual);
    m_store->saveServer(manual);
    m_store->serversDiscovered({announced("Den")});
    auto discovered = m_store->discoveredBonjourServerList().at(0);
    const struct {
        const char* why;
        std::shared_ptr<ServerInfo> server;
        bool online;
        QColor colour;
        Accessory accessory;
    } kCases[] = {
        {"companion computer online: blue", companion, true, QColor::fromRgbF(0, 0, 1),
         Accessory::DisclosureIndicator},
        {"companion computer offline: pale blue", companion, false, QColor::fromRgbF(0.5, 0.5, 1),
         Accessory::DisclosureIndicator},
        {"manual computer: black, settings button always", manual, false, QColor(Qt::black),
         Accessory::DetailDisclosureButton},
        {"unreachable rendezvous computer: gray, unknown to the store", offlineJingle, false,
         QColor(Qt::gray), Accessory::DisclosureIndicator},
        {"reachable but unsaved discovered computer: disclosure only", discovered, true,
         QColor(Qt::black), Accessory::DisclosureIndicator},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        c.server->setIsOnline(c.online);
        // Colour depends only on the record and its online flag, so the same server is checked
        // both online and offline.
        EXPECT_EQ(c.colour, ServerTab::textColorForServer(*c.server));
        EXPECT_EQ(c.accessory, m_bonjourTab->accessoryTypeForServer(*c.server));
        EXPECT_EQ(c.server->name(), m_bonjourTab->textForServer(*c.server));
    }
    // Saving the discovered computer turns its accessory into the settings button.
    m_store->saveServer(discovered);
    EXPECT_EQ(Accessory::DetailDisclosureButton, m_bonjourTab->accessoryTypeForServer(*discovered))
        << "a saved, reachable computer gets the settings button";
}

TEST_F(TabsTest, TapRules) {
    fillLists();
    // A known, reachable computer connects on the next turn of the loop and opens nothing.
    m_manualTab->didSelectRow({0, 0});
    EXPECT_EQ(std::vector<std::string>{"connectSoon Office"}, takeCalls());
    EXPECT_TRUE(m_manualDisplay.take().empty());

    // A known computer that is offline opens its settings, with the tab's title on the back button.
    m_bonjourTab->didSelectRow({0, 0});
    EXPECT_EQ(std::vector<std::string>{"open Den"}, m_bonjourDisplay.take());
    EXPECT_TRUE(takeCalls().empty());

    // A newly discovered computer: settings of the unsaved record, without a password, "Cancel".
    m_store->serversDiscovered({announced("Attic")});
    m_bonjourDisplay.take();
    // Attic is the first row of section 1, the Discovered section; Den stays at section 0.
    auto attic = m_bonjourTab->serverAtIndexPath({1, 0});
    ASSERT_TRUE(attic);
    attic->setPassword(platform::Secret("typed"));
    m_bonjourTab->accessoryButtonTapped({1, 0});
    EXPECT_TRUE(m_bonjourDisplay.take().empty()) << "its accessory does nothing";
    // Selecting an unsaved discovered computer clears any typed password, opens its settings
    // behind "Cancel" and does not store it.
    m_bonjourTab->didSelectRow({1, 0});
    EXPECT_EQ(std::vector<std::string>{"open Attic back=Cancel"}, m_bonjourDisplay.take());
    EXPECT_TRUE(attic->password().empty());
    EXPECT_FALSE(m_store->knowsAboutServer(*attic)) << "stays unsaved until saved there";

    // The row's right end acts as the accessory button.
    m_manualTab->tappedEditButton(0);
    EXPECT_EQ(std::vector<std::string>{"open Office"}, m_manualDisplay.take());

    // "+": a new record titled "New Server" behind "Cancel", not stored.
    m_manualTab->newServerOption();
    // The double space comes from the new record's empty name.
    EXPECT_EQ(std::vector<std::string>{"open  title=New Server back=Cancel"},
              m_manualDisplay.take());
    const ServerViewRequest& request = m_manualDisplay.opened().back();
    EXPECT_EQ(m_manualTab->newServer(), request.server);
    EXPECT_EQ("New Server", request.title);
    EXPECT_EQ("Cancel", request.backButtonTitle);
    EXPECT_EQ(3389, request.server->port());
    // Only Office: the "+" record is not in the store.
    EXPECT_EQ(1u, m_store->manualServerList().size());
}

TEST_F(TabsTest, DeletionRules) {
    fillLists();
    m_store->serversDiscovered({announced("Attic")});
    EXPECT_FALSE(m_jingleTab->canDeleteRow({0, 0})) << "an online rendezvous computer stays";
    EXPECT_TRUE(m_jingleTab->canDeleteRow({0, 1})) << "an offline one may go";
    EXPECT_FALSE(m_bonjourTab->canDeleteRow({1, 0})) << "the discovered section offers no deletion";
    EXPECT_TRUE(m_bonjourTab->canDeleteRow({0, 0}));
    EXPECT_FALSE(m_manualTab->canDeleteRow({0, 5})) << "no such row";

    // Deleting an online rendezvous row does nothing; the list still holds both. The offline one
    // is removed and the tab reloads.
    m_jingleTab->commitDelete({0, 0});
    EXPECT_EQ(2u, m_store->jingleServerList().size());
    m_jingleTab->commitDelete({0, 1});
    EXPECT_EQ(QStringList({"Cloudy"}), names(m_store->jingleServerList()));
    EXPECT_EQ(std::vector<std::string>{"reload"}, m_jingleDisplay.take());

    m_manualTab->commitDelete({0, 0});
    EXPECT_TRUE(m_store->manualServerList().empty());
    EXPECT_EQ(std::vector<std::string>{"reload"}, m_manualDisplay.take());
    EXPECT_TRUE(restart().manualServerList().empty()) << "the deletion was saved";
}

TEST_F(TabsTest, DiscoveredTabFollowsTheStoreRowByRow) {
    EXPECT_EQ(1, m_bonjourTab->numberOfSections());
    m_store->serversDiscovered({announced("Bravo")});
    // The first discovered computer arrives as one batch that inserts section 1, then an empty
    // batch, then an update of its row.
    EXPECT_EQ((std::vector<std::string>{"begin", "insertSection 1", "end", "begin", "end",
                                        "updateRow 1 0"}),
              m_bonjourDisplay.take())
        << "the first discovered computer brings the section, not a row";
    EXPECT_EQ(2, m_bonjourTab->numberOfSections());
    EXPECT_EQ("Discovered Servers", m_bonjourTab->titleForHeader(1));
    EXPECT_EQ("", m_bonjourTab->titleForHeader(0));

    m_store->serversDiscovered({announced("Bravo"), announced("Alpha")});
    EXPECT_EQ((std::vector<std::string>{"begin", "insertRow 1 0", "end", "begin", "end",
                                        "updateRow 1 0", "updateRow 1 1"}),
              m_bonjourDisplay.take())
        << "Alpha sorts first";

    // Saving Bravo moves it to section 0 (the store posts nothing; the tab reloads on appearing).
    m_store->saveServer(m_bonjourTab->serverAtIndexPath({1, 1}));
    m_bonjourTab->viewWillAppear();
    EXPECT_EQ(std::vector<std::string>{"reload"}, m_bonjourDisplay.take());
    EXPECT_EQ(QStringList({"Bravo", "Alpha"}), rows(*m_bonjourTab));

    // Alpha is no longer announced and Bravo is saved in section 0, so section 1 empties and is
    // deleted in the same batch.
    m_store->serversDiscovered({announced("Bravo")});
    EXPECT_EQ((std::vector<std::string>{"begin", "deleteSection 1", "end", "updateRow 0 0"}),
              m_bonjourDisplay.take())
        << "the last discovered computer takes the section with it";
    EXPECT_EQ(1, m_bonjourTab->numberOfSections());

    // Deleting the saved computer while discovery still sees it moves it back to section 1.
    m_bonjourTab->commitDelete({0, 0});
    EXPECT_EQ((std::vector<std::string>{"deleteRow 0 0", "insertSection 1"}),
              m_bonjourDisplay.take());
    EXPECT_EQ(QStringList({"bravo"}), rows(*m_bonjourTab)) << "back under its service name";
}

TEST_F(TabsTest, DiscoveredRowsHiddenByTheFilterGetNoRowChanges) {
    // With the Online filter on, an offline announcement produces only empty begin/end batches and
    // no section.
    m_store->setOnlyShowReachable(true);
    auto quiet = announced("Quiet");
    quiet->setIsOnline(false);
    m_store->serversDiscovered({quiet});
    for (const std::string& line : m_bonjourDisplay.take())
        EXPECT_TRUE(line == "begin" || line == "end") << line;
    EXPECT_EQ(1, m_bonjourTab->numberOfSections());
}

TEST_F(TabsTest, DiscoveredTabBrowsesOnlyWhileOnScreenAndAutoDiscoveryIsOn) {
    // With auto-discovery off, appearing starts no browsing, but disappearing still stops it. With
    // it on, the tab starts browsing on appearing and stops on disappearing.
    m_store->setDoBonjourDiscovery(false);
    m_bonjourTab->viewDidAppear();
    m_bonjourTab->viewDidDisappear();
    EXPECT_EQ(std::vector<std::string>{"stopBrowsing"}, takeCalls());
    m_store->setDoBonjourDiscovery(true);
    m_bonjourTab->viewDidAppear();
    m_bonjourTab->viewDidDisappear();
    EXPECT_EQ((std::vector<std::string>{"startBrowsing", "stopBrowsing"}), takeCalls());
}

}  // namespace
}  // namespace pellam::test
