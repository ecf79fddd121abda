// The root settings screen, the address screen, the credentials screen and the SSH tunnel screen,
// driven through their logic: what each shows for each kind of record, what the user's edits,
// switches and buttons write into the record and the store, and which values are refused.
#include <gtest/gtest.h>

#include "core/store/ProductWebsite.h"
#include "platform/storage/Defaults.h"
#include "shell/settings/ServerViewAddress.h"
#include "shell/settings/ServerViewController.h"
#include "shell/settings/ServerViewEncryption.h"
#include "shell/settings/ServerViewPassword.h"
#include "shell/settings_fixture.h"

namespace pellam::test {
namespace {

using platform::IndexPath;
using Lines = std::vector<std::string>;

// Copies at most count lines from the front, clamping to the vector's size so a short description
// is returned whole rather than read past its end; e.g. count 4 on a 3-line description gives
// those 3 lines.
Lines firstLines(const Lines& lines, size_t count) {
    return Lines(lines.begin(),
                 lines.begin() + static_cast<std::ptrdiff_t>(std::min(count, lines.size())));
}

// The footers name the product's web site, a setting that is empty unless configured.
class SettingsCredentials : public SettingsFixture {
protected:
    void SetUp() override { setWebsite(QStringLiteral("http://www.pellam.example/")); }
    // Writes an empty value back because the standard defaults are shared by every test run in the
    // process, and a leftover site would add footers to screens in other suites.
    void TearDown() override { setWebsite(QString()); }
    // Writes under the key ProductWebsite reads from; an empty QString stands for "not
    // configured".
    static void setWebsite(const QString& url) {
        platform::Defaults::standard().setObject(QString::fromLatin1(ProductWebsite::kDefaultsKey),
                                                 url);
    }
};

// With no site, each footer that would name it is dropped entirely, not shown with a blank name:
// the root screen ends at its Save button and the address screen's first section has no footer
// line.
TEST_F(SettingsCredentials, WithoutAWebsiteNoFooterNamesOne) {
    // Overrides the value SetUp stored, for this test only; TearDown clears it again afterwards.
    setWebsite(QString());
    auto root = open<ServerViewController>(std::make_shared<ServerInfo>());
    EXPECT_EQ((Lines{"# Server Information", "Name [] ?Description", "Address >",
                     "Identity = Optional >", "#", "Advanced >", "#", "button Save Server"}),
              describe(root->sections()));
    auto address = open<ServerViewAddress>(savedServer(QStringLiteral("Office")));
    EXPECT_EQ((Lines{"#", "Address [office.lan] ?Hostname or IP", "Port [3389] ?"}),
              firstLines(describe(address->sections()), 3));
    // With a site set, index 3 is the footer line (see AddressScreenShowsEachKindOfRecord); here
    // it is already the header of the following SSH section.
    EXPECT_EQ("#", describe(address->sections())[3]);
}

// --- Root screen -------------------------------------------------------------------------------

TEST_F(SettingsCredentials, RootScreenShowsEachKindOfRecord) {
    // A record never saved gets the "New Server" title, a "Cancel" back button and a Save button
    // in its last section.
    auto unsaved = std::make_shared<ServerInfo>();
    auto root = open<ServerViewController>(unsaved);
    EXPECT_EQ("New Server", root->title().toStdString());
    EXPECT_EQ("Cancel", root->listBackButtonTitle().toStdString());
    EXPECT_EQ("SVControllerDetailID", root->getUniqueID().toStdString());
    EXPECT_TRUE(root->hasConnectButton());
    EXPECT_EQ((Lines{"# Server Information", "Name [] ?Description", "Address >",
                     "Identity = Optional >", "#", "Advanced >", "#", "button Save Server",
                     "~ For setup and usage tips, please visit www.pellam.example"}),
              describe(root->sections()));

    auto office = savedServer(QStringLiteral("Office"));
    office->setPassword(platform::Secret("pw"));
    m_store->saveServer(office);
    // The identity row reads "Saved" only after the secret store has kept the password, so the
    // flush must succeed before the screen is opened.
    ASSERT_TRUE(m_store->flush());  // the secret store has kept it
    // A saved record is titled by its name, its address row shows host:port, and its last section
    // offers Delete instead of Save.
    root = open<ServerViewController>(office);
    EXPECT_EQ("Office", root->title().toStdString());
    EXPECT_EQ("Servers", root->listBackButtonTitle().toStdString());
    EXPECT_EQ(
        (Lines{"# Server Information", "Name [Office] ?Description", "Address = office.lan:3389 >",
               "Identity = Saved >", "#", "Advanced >", "#", "button Delete Server"}),
        describe(root->sections()));

    // A companion record is headed "Windows PC Information" and its address is shown as
    // "Automatic" rather than a host.
    auto companion = makeServer(QStringLiteral("Den"), ServerTypeCompanion, QStringLiteral("den"));
    root = open<ServerViewController>(companion);
    EXPECT_EQ((Lines{"# Windows PC Information", "Name [Den] ?Description", "Address = Automatic >",
                     "Identity = Optional >"}),
              firstLines(describe(root->sections()), 4));

    // A rendezvous computer has no address row, and no "Connect" while it is offline.
    auto jingle = makeServer(QStringLiteral("Far"), ServerTypeJingle);
    // A rendezvous record skips the address row, so the identity row moves up to the third line.
    root = open<ServerViewController>(jingle);
    EXPECT_EQ((Lines{"# Server Information", "Name [Far] ?Description", "Identity = Optional >"}),
              firstLines(describe(root->sections()), 3));
    EXPECT_FALSE(root->hasConnectButton());
    // hasConnectButton reads the record's online flag each time it is asked; the screen is not
    // reopened before the next check.
    jingle->setIsOnline(true);
    EXPECT_TRUE(root->hasConnectButton());

    // The hosted desktop: a fixed name, an address that cannot be changed, SSH credentials.
    auto hosted = std::make_shared<ServerInfo>();
    // Only the computer type is set; the name, address and "Required" identity label below all
    // come from opening the screen.
    hosted->setComputerType(ComputerTypeCindrel);
    root = open<ServerViewController>(hosted);
    EXPECT_EQ((Lines{"# Server Information", "Name [Cindrel] ?Description (-)",
                     "Address = desktop.cindrel.example", "Identity = Required >"}),
              firstLines(describe(root->sections()), 4));
    // Opening the screen writes the fixed name into the record itself, not just into the row.
    EXPECT_EQ("Cindrel", hosted->name().toStdString());
    // The name row is disabled for this type, so tapping it neither focuses the field nor pushes a
    // screen.
    root->rowTapped({0, 1});
    EXPECT_EQ(Lines{}, m_display.take());
    hosted->setSshUsername(QStringLiteral("ann"));
    // The identity row's label is refreshed on viewWillAppear and, for this type, shows the SSH
    // user name once one is set.
    root->viewWillAppear();
    EXPECT_EQ("ann", root->passwordLabel().toStdString());
}

// Row (0,0) focuses the name field (tag 0); (0,1), (0,2) and (1,0) each push their screen, and
// every pushed screen gets the same record.
TEST_F(SettingsCredentials, RootRowsOpenTheirScreens) {
    auto root = open<ServerViewController>(savedServer(QStringLiteral("Office")));
    root->rowTapped({0, 0});
    root->rowTapped({0, 1});
    root->rowTapped({0, 2});
    root->rowTapped({1, 0});
    EXPECT_EQ((Lines{"focus 0", "push Address", "push Identity", "push Advanced"}),
              m_display.take());
    // pushed holds the last push first, so front() is the Advanced screen; its record is the very
    // object the root holds.
    EXPECT_EQ(root->server(), m_display.pushed.front()->server());
}

// A name made only of blanks trims to empty, so saving files the record under its address as name.
TEST_F(SettingsCredentials, SaveServerFilesANewRecordUnderItsAddress) {
    auto record = std::make_shared<ServerInfo>();
    record->setAddress(QStringLiteral("10.0.0.5"));
    auto root = open<ServerViewController>(record);
    root->textChanged(ServerViewController::NameField, QStringLiteral("   "));
    // Section 2, row 0 is the Save button for an unsaved record; it saves and pops the screen.
    root->rowTapped({2, 0});
    EXPECT_EQ((Lines{"pop"}), m_display.take());
    // The second write-back must update the record just filed, so the restarted store still holds
    // exactly one.
    root->viewWillDisappear();  // the pop that follows writes the record back once more

    restart();
    ASSERT_EQ(1u, m_store->manualServerList().size());
    EXPECT_EQ("10.0.0.5", m_store->manualServerList()[0]->name().toStdString());
}

// Without Save, leaving the screen keeps edits in the record object but writes nothing to the
// store.
TEST_F(SettingsCredentials, LeavingAnUnsavedRecordStoresNothing) {
    auto record = std::make_shared<ServerInfo>();
    auto root = open<ServerViewController>(record);
    root->textChanged(ServerViewController::NameField, QStringLiteral("Lab"));
    root->viewWillDisappear();
    EXPECT_EQ("Lab", record->name().toStdString());  // changed in memory only
    restart();
    EXPECT_TRUE(m_store->manualServerList().empty());
}

// For an already saved record, ending the edit trims the name ("  Den \n" becomes "Den") and
// stores it without any Save button.
TEST_F(SettingsCredentials, EditedNameIsTrimmedAndSaved) {
    auto office = savedServer(QStringLiteral("Office"));
    auto root = open<ServerViewController>(office);
    root->textChanged(ServerViewController::NameField, QStringLiteral("  Den \n"));
    root->editingEnded(ServerViewController::NameField);
    restart();
    EXPECT_NE(nullptr, reloaded(QStringLiteral("Den")));
}

// For a saved record the same button row is Delete, and tapping it only asks; the record stays
// stored until deleteServer is called.
TEST_F(SettingsCredentials, DeleteAsksFirstThenRemovesTheRecord) {
    auto root = open<ServerViewController>(savedServer(QStringLiteral("Office")));
    root->rowTapped({2, 0});
    EXPECT_EQ((Lines{"askToDelete"}), m_display.take());
    EXPECT_EQ(1u, m_store->manualServerList().size());
    root->deleteServer();
    EXPECT_EQ((Lines{"pop"}), m_display.take());
    // After deletion the screen drops its record, which is why the following viewWillDisappear has
    // nothing to write.
    EXPECT_EQ(nullptr, root->server());
    root->viewWillDisappear();  // no record: nothing written back
    restart();
    EXPECT_TRUE(m_store->manualServerList().empty());
}

// Connecting with a blank name first names the record after its address, so the connect service
// receives "pc.lan" as the name.
TEST_F(SettingsCredentials, ConnectNamesABlankRecordAfterItsAddress) {
    auto record = std::make_shared<ServerInfo>();
    record->setAddress(QStringLiteral("pc.lan"));
    auto root = open<ServerViewController>(record);
    root->connect();
    EXPECT_EQ((Lines{"connect pc.lan"}), takeCalls());
    EXPECT_EQ("pc.lan", record->name().toStdString());
}

// --- Address screen ----------------------------------------------------------------------------

TEST_F(SettingsCredentials, AddressScreenShowsEachKindOfRecord) {
    // A manual record shows editable address and port fields, the site footer, then a separate
    // section holding the SSH Proxy row.
    auto office = savedServer(QStringLiteral("Office"));
    auto address = open<ServerViewAddress>(office);
    EXPECT_EQ("Address", address->title().toStdString());
    EXPECT_EQ("SVAddress", address->getUniqueID().toStdString());
    EXPECT_EQ((Lines{"#", "Address [office.lan] ?Hostname or IP", "Port [3389] ?",
                     "~ For automatic setup, please visit www.pellam.example", "#", "SSH Proxy >"}),
              describe(address->sections()));
    office->setSshEnabled(true);
    office->setSshHost(QStringLiteral("gw.example:2222"));
    // The SSH row's detail text is refreshed on viewWillAppear, showing the tunnel host once SSH
    // is enabled.
    address->viewWillAppear();
    EXPECT_EQ("SSH Proxy = gw.example:2222 >", describe(address->sections()).back());

    // A locally discovered record shows its address read-only as host:port, with "Not configured"
    // for the Internet row while no external address is set.
    auto local = makeServer(QStringLiteral("Den"), ServerTypeBonjour, QStringLiteral("den"));
    address = open<ServerViewAddress>(local);
    EXPECT_EQ(
        (Lines{"#", "Local [den.lan:3389] ?Hostname or IP (-)", "Internet [Not configured] ? (-)",
               "~ Your computer is accessible only from your local network.  To configure "
               "Internet-based access, please visit www.pellam.example"}),
        firstLines(describe(address->sections()), 4));

    // A companion record that is online, with an external address and port, shows both rows
    // read-only, with a checkmark on the local one.
    auto companion = makeServer(QStringLiteral("Lab"), ServerTypeCompanion, QStringLiteral("lab"));
    companion->setExternalAddress(QStringLiteral("lab.example.net"));
    companion->setExternalPort(5000);
    companion->setIsOnline(true);
    address = open<ServerViewAddress>(companion);
    const Lines shown = describe(address->sections());
    EXPECT_EQ("Local [lab.lan:3389] ?Hostname or IP v (-)", shown[1]);
    // Compared through the record's own sanitizer, so the expectation follows whatever that method
    // makes of the stored external address.
    EXPECT_EQ("Internet [" + companion->sanitizedExternalAddress().toStdString() + ":5000] ? (-)",
              shown[2]);
    EXPECT_EQ("~ Your connection has been automatically configured using Pellam RDP Connect.",
              shown[3]);
}

// splitAddress returns no value for text it cannot read; a readable text gives a host and a port
// string that is empty when none was typed.
TEST_F(SettingsCredentials, AddressTextForms) {
    const struct {
        const char* why;
        const char* text;
        bool readable;
        const char* host;
        const char* port;
    } kCases[] = {
        {"a host alone", "pc.lan", true, "pc.lan", ""},
        {"host and port", "pc.lan:3390", true, "pc.lan", "3390"},
        {"blanks around", "  pc.lan  ", true, "pc.lan", ""},
        {"colon with nothing after it", "pc.lan:", true, "pc.lan", ""},
        {"IPv4 and port", "10.0.0.5:3390", true, "10.0.0.5", "3390"},
        {"bracketed IPv6", "[fe80::1]", true, "[fe80::1]", ""},
        {"bracketed IPv6 and port", "[fe80::1]:3390", true, "[fe80::1]", "3390"},
        {"bare IPv6 is not cut at its first colon", "fe80::1:3390", true, "[fe80::1:3390]", ""},
        {"brackets around a name are dropped", "[pc.lan]:1", true, "pc.lan", "1"},
        {"empty", "", true, "", ""},
        {"unclosed bracket", "[fe80::1", false, "", ""},
        {"text after the bracket", "[fe80::1]3390", false, "", ""},
        {"no host before the port", ":3390", false, "", ""},
        {"blank inside", "pc lan", false, "", ""},
        {"empty brackets", "[]:3390", false, "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // A bare IPv6 address has several colons, so it is taken whole and bracketed instead of
        // being cut at a colon into host and port.
        auto parts = ServerViewAddress::splitAddress(QString::fromUtf8(c.text));
        ASSERT_EQ(c.readable, parts.has_value());
        if (parts) {
            EXPECT_EQ(c.host, parts->host.toStdString());
            EXPECT_EQ(c.port, parts->port.toStdString());
        }
    }
}

// portFromText maps blank text and "0" to 0, accepts 1 through 65535 with blanks around it, and
// returns no value for signs, letters or anything above 65535.
TEST_F(SettingsCredentials, PortTextForms) {
    const struct {
        const char* text;
        std::optional<int> port;
    } kCases[] = {
        {"", 0},
        {"0", 0},
        {"3389", 3389},
        {" 3390 ", 3390},
        {"1", 1},
        {"65535", 65535},
        {"65536", std::nullopt},
        {"99999", std::nullopt},
        {"123456", std::nullopt},
        {"-1", std::nullopt},
        {"+80", std::nullopt},
        {"80a", std::nullopt},
        {"abc", std::nullopt},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.port, ServerViewAddress::portFromText(QString::fromUtf8(c.text)));
    }
}

// Each case starts from a stored record at old.lan:4000; a refused value leaves that field as it
// was, while the other field is still written.
TEST_F(SettingsCredentials, AddressWriteBackMovesThePortAndRefusesImpossibleValues) {
    const struct {
        const char* why;
        const char* address;
        const char* port;
        const char* storedAddress;
        int storedPort;
        const char* alert;  // empty: none
    } kCases[] = {
        {"a typed port moves into the port field", "pc.lan:3390", "3389", "pc.lan", 3390, ""},
        {"IPv6 with port", "[::1]:3391", "", "[::1]", 3391, ""},
        {"bare IPv6 keeps the port field", "fe80::1", "3392", "[fe80::1]", 3392, ""},
        {"blank port is the default", "pc.lan", "", "pc.lan", 3389, ""},
        {"port 0 is the default", "pc.lan", "0", "pc.lan", 3389, ""},
        {"port too large", "pc.lan", "70000", "pc.lan", 4000, "alert Invalid Port"},
        {"port too large after the host", "pc.lan:99999", "3389", "pc.lan", 4000,
         "alert Invalid Port"},
        {"port not a number", "pc.lan", "rdp", "pc.lan", 4000, "alert Invalid Port"},
        {"unreadable address", "[fe80::1", "3390", "old.lan", 3390, "alert Invalid Address"},
    };
    // Every case makes and later deletes its own "Office" record, so the store holds at most one
    // at a time.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        auto record = savedServer(QStringLiteral("Office"));
        record->setAddress(QStringLiteral("old.lan"));
        record->setPort(4000);
        auto screen = open<ServerViewAddress>(record);
        // A port typed after the host replaces whatever is in the port field, e.g. "pc.lan:3390"
        // with field "3389" stores port 3390.
        screen->textChanged(ServerViewAddress::AddressField, QString::fromUtf8(c.address));
        screen->textChanged(ServerViewAddress::PortField, QString::fromUtf8(c.port));
        // Returns false when either field is refused; a blank or zero port stores the default 3389
        // instead.
        const bool accepted = screen->updateServerFromView();
        EXPECT_EQ(*c.alert == 0, accepted);
        // When only the address is unreadable, the port field's 3390 is still stored while the
        // address stays old.lan.
        EXPECT_EQ(c.storedAddress, record->address().toStdString());
        EXPECT_EQ(c.storedPort, record->port());
        // The fields show what the record now holds.
        EXPECT_EQ(c.storedAddress, screen->addressText().toStdString());
        EXPECT_EQ(std::to_string(c.storedPort), screen->portText().toStdString());
        // The alert is looked for among all display lines, since reloads may be recorded along
        // with it.
        const Lines asked = m_display.take();
        EXPECT_EQ(*c.alert != 0, std::find(asked.begin(), asked.end(), c.alert) != asked.end());
        // Removes this case's record before the next case saves another under the same name.
        m_store->deleteServer(record, ServerManager::DiscoveredTab::Unchanged);
    }
}

// A record without an address cannot connect; both viewDidAppear and connect focus the address
// field (tag 1) instead.
TEST_F(SettingsCredentials, AddressConnectNeedsAnAddressAndAValidPort) {
    auto record = std::make_shared<ServerInfo>();
    auto screen = open<ServerViewAddress>(record);
    EXPECT_FALSE(screen->canConnect());
    screen->viewDidAppear();
    screen->connect();
    EXPECT_EQ((Lines{"focus 1", "focus 1"}), m_display.take());

    screen->textChanged(ServerViewAddress::AddressField, QStringLiteral("pc.lan"));
    screen->textChanged(ServerViewAddress::PortField, QStringLiteral("123456"));
    // An out-of-range port raises an alert and stops the connect before the service is called.
    screen->connect();
    EXPECT_EQ(Lines{}, takeCalls());
    EXPECT_EQ((Lines{"alert Invalid Port"}), m_display.take());

    screen->textChanged(ServerViewAddress::PortField, QStringLiteral("3390"));
    screen->connect();
    // The name is still blank here, so the service receives an empty name; unlike the root screen,
    // this screen does not name the record after its address.
    EXPECT_EQ((Lines{"connect "}), takeCalls());
    EXPECT_EQ(3390, record->port());
    // The valid port is written into the record in memory, but connecting never saves an unsaved
    // record.
    EXPECT_TRUE(m_store->manualServerList().empty());  // an unsaved record stays unsaved

    // Section 1, row 0 is the SSH Proxy row, which pushes the tunnel screen.
    screen->rowTapped({1, 0});
    EXPECT_EQ((Lines{"push SSH Proxy"}), m_display.take());
}

// --- Credentials screen ------------------------------------------------------------------------

TEST_F(SettingsCredentials, IdentityScreenRows) {
    auto record = savedServer(QStringLiteral("Office"));
    auto identity = open<ServerViewPassword>(record);
    EXPECT_EQ("Identity", identity->title().toStdString());
    EXPECT_EQ("SVPassword", identity->getUniqueID().toStdString());
    // Merely opening the credentials screen marks the record as having seen it.
    EXPECT_TRUE(record->hasSeenPasswordPage());
    EXPECT_EQ((Lines{"#", "Username [] ?Username", "Password [] *Password", "Domain [] ?Domain",
                     "Save Password (on)"}),
              describe(identity->sections()));
    // Appearing focuses the user name field (tag 1).
    identity->viewDidAppear();
    EXPECT_EQ((Lines{"focus 1"}), m_display.take());

    // The hosted type drops the domain field and the save switch and adds a sign-up row with a
    // footer.
    auto hosted = std::make_shared<ServerInfo>();
    hosted->setComputerType(ComputerTypeCindrel);
    identity = open<ServerViewPassword>(hosted);
    EXPECT_EQ((Lines{"# Cindrel Login", "Username [] ?Username", "Password [] *Password",
                     "Sign up...", "", "~ To get a free account, visit www.cindrel.example"}),
              describe(identity->sections()));
    // The sign-up row is row 2 of the first section and opens its page through the services'
    // openUrl, not through the display.
    identity->rowTapped({0, 2});
    EXPECT_EQ((Lines{"openUrl https://www.cindrel.example/signup"}), takeCalls());
}

// User name and domain are trimmed, but the password keeps its blanks exactly as typed.
TEST_F(SettingsCredentials, SavedPasswordIsKeptAsTypedAndGoesToTheSecretStore) {
    auto record = savedServer(QStringLiteral("Office"));
    auto identity = open<ServerViewPassword>(record);
    identity->textChanged(ServerViewPassword::UsernameField, QStringLiteral("  bob "));
    identity->textChanged(ServerViewPassword::PasswordField, QStringLiteral(" pass word "));
    identity->textChanged(ServerViewPassword::DomainField, QStringLiteral(" CORP\n"));
    identity->editingEnded(ServerViewPassword::PasswordField);
    identity->viewWillDisappear();
    EXPECT_EQ(" pass word ", record->password().text());
    EXPECT_EQ("bob", record->username().toStdString());
    EXPECT_EQ("CORP", record->domain().toStdString());

    // The password comes back from the secret store after a restart, and the settings file never
    // contains its text.
    restart();
    auto stored = reloaded(QStringLiteral("Office"));
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(" pass word ", stored->password().text());
    EXPECT_EQ("bob", stored->username().toStdString());
    EXPECT_FALSE(fileText().contains("pass word"));
}

// With the save switch off, the typed password goes to the session-only tempPassword and nothing
// reaches the secret store.
TEST_F(SettingsCredentials, UnsavedPasswordStaysInTheSessionOnly) {
    auto record = savedServer(QStringLiteral("Office"));
    auto identity = open<ServerViewPassword>(record);
    identity->switchChanged(ServerViewPassword::SaveSwitch, false);
    identity->textChanged(ServerViewPassword::PasswordField, QStringLiteral("secret"));
    identity->viewWillDisappear();
    EXPECT_TRUE(record->password().empty());
    EXPECT_EQ("secret", record->tempPassword().text());
    EXPECT_FALSE(record->shouldSavePassword());
    EXPECT_EQ(0u, m_secrets.count());

    auto root = open<ServerViewController>(record);
    // The root screen counts only a saved password, so a session-only one leaves the label at
    // "Optional".
    EXPECT_EQ("Optional", root->passwordLabel().toStdString());
    restart();
    EXPECT_TRUE(reloaded(QStringLiteral("Office"))->password().empty());
    EXPECT_FALSE(fileText().contains("secret"));
}

// For the hosted type these fields fill the SSH user name and password; the record's own user name
// and password stay empty.
TEST_F(SettingsCredentials, HostedDesktopIdentityWritesTheSSHCredentials) {
    auto hosted = std::make_shared<ServerInfo>();
    hosted->setComputerType(ComputerTypeCindrel);
    auto identity = open<ServerViewPassword>(hosted);
    identity->textChanged(ServerViewPassword::UsernameField, QStringLiteral("ann "));
    identity->textChanged(ServerViewPassword::PasswordField, QStringLiteral("pw "));
    identity->viewWillDisappear();
    EXPECT_EQ("ann", hosted->sshUsername().toStdString());
    EXPECT_EQ("pw ", hosted->sshPassword().text());
    EXPECT_TRUE(hosted->username().isEmpty());
    EXPECT_TRUE(hosted->password().empty());

    // Turning the save switch off at once moves an SSH password already entered into the
    // session-only field.
    identity->switchChanged(ServerViewPassword::SaveSwitch, false);
    EXPECT_TRUE(hosted->sshPassword().empty());
    EXPECT_EQ("pw ", hosted->tempSSHPassword().text());
}

// --- SSH tunnel screen -------------------------------------------------------------------------

TEST_F(SettingsCredentials, SSHSwitchShowsAndHidesItsRowsAndWritesAtOnce) {
    // With the switch off only the switch row is shown; switching it on adds the credential and
    // host rows.
    auto record = savedServer(QStringLiteral("Office"));
    auto ssh = open<ServerViewEncryption>(record);
    EXPECT_EQ("SSH Proxy", ssh->title().toStdString());
    EXPECT_EQ("SVEncrypt", ssh->getUniqueID().toStdString());
    EXPECT_EQ((Lines{"#", "SSH Proxy (off)"}), describe(ssh->sections()));

    ssh->switchChanged(ServerViewEncryption::EnabledSwitch, true);
    EXPECT_EQ((Lines{"#", "SSH Proxy (on)", "Username [] ?Required", "Password [] *Required",
                     "Host [] ?Optional", "Save Password (on)"}),
              describe(ssh->sections()));
    // The switch writes straight to the store, with no need to leave the screen, so the flag
    // survives a restart.
    EXPECT_TRUE(record->sshEnabled());
    restart();
    EXPECT_TRUE(reloaded(QStringLiteral("Office"))->sshEnabled());

    ssh->switchChanged(ServerViewEncryption::EnabledSwitch, false);
    EXPECT_EQ((Lines{"#", "SSH Proxy (off)"}), describe(ssh->sections()));
    EXPECT_FALSE(record->sshEnabled());

    // A rendezvous record has no switch and no host row; its SSH credentials are always shown.
    auto jingle = makeServer(QStringLiteral("Far"), ServerTypeJingle);
    ssh = open<ServerViewEncryption>(jingle);
    EXPECT_EQ((Lines{"#", "Username [] ?Required", "Password [] *Required", "Save Password (on)"}),
              describe(ssh->sections()));
}

// User name and host are trimmed; the password keeps its surrounding blanks, as on the credentials
// screen.
TEST_F(SettingsCredentials, SSHFieldsAreWrittenAndThePasswordKeptAsTyped) {
    auto record = savedServer(QStringLiteral("Office"));
    auto ssh = open<ServerViewEncryption>(record);
    ssh->switchChanged(ServerViewEncryption::EnabledSwitch, true);
    ssh->textChanged(ServerViewEncryption::UsernameField, QStringLiteral(" tunnel "));
    ssh->textChanged(ServerViewEncryption::PasswordField, QStringLiteral(" s3cret "));
    ssh->textChanged(ServerViewEncryption::HostField, QStringLiteral(" gw.example:2222 "));
    ssh->editingEnded(ServerViewEncryption::PasswordField);
    EXPECT_EQ("tunnel", record->sshUsername().toStdString());
    EXPECT_EQ(" s3cret ", record->sshPassword().text());
    EXPECT_EQ("gw.example:2222", record->sshHost().toStdString());

    // Turning saving off moves the stored SSH password into the session-only field and clears the
    // saved one.
    ssh->switchChanged(ServerViewEncryption::SaveSwitch, false);
    EXPECT_TRUE(record->sshPassword().empty());
    EXPECT_EQ(" s3cret ", record->tempSSHPassword().text());
    EXPECT_FALSE(record->shouldSaveSSHPassword());
}

// With SSH enabled, connect needs both SSH credentials and focuses the first missing field instead
// of connecting.
TEST_F(SettingsCredentials, SSHConnectNeedsAPasswordAndFocusesTheMissingField) {
    auto record = savedServer(QStringLiteral("Office"));
    record->setSshEnabled(true);
    auto ssh = open<ServerViewEncryption>(record);
    EXPECT_FALSE(ssh->canConnect());
    ssh->connect();
    EXPECT_EQ((Lines{"focus 2"}), m_display.take());  // no user name yet
    ssh->textChanged(ServerViewEncryption::UsernameField, QStringLiteral("tunnel"));
    ssh->connect();
    EXPECT_EQ((Lines{"focus 3"}), m_display.take());  // then the password
    EXPECT_EQ(Lines{}, takeCalls());

    // When the services report an incorrect SSH password, appearing focuses the user name field
    // (tag 2) first.
    m_incorrectSSHPassword = true;  // after a wrong password the user name comes first
    ssh->viewDidAppear();
    EXPECT_EQ((Lines{"focus 2"}), m_display.take());

    ssh->textChanged(ServerViewEncryption::PasswordField, QStringLiteral("pw"));
    // canConnect turns true once the user name and password are both set; the host may stay empty.
    EXPECT_TRUE(ssh->canConnect());
    ssh->connect();
    EXPECT_EQ((Lines{"connect Office"}), takeCalls());

    // With SSH disabled the tunnel screen asks for nothing and allows connecting without
    // credentials.
    record->setSshEnabled(false);
    auto plain = open<ServerViewEncryption>(record);
    EXPECT_TRUE(plain->canConnect());
}

}  // namespace
}  // namespace pellam::test
