// The launch URL: the record it describes, and what the first server tab does with it (connects a
// saved computer with its saved settings, or opens the settings of a new, unsaved record).
#include <gtest/gtest.h>

#include "shell/ShellFixture.h"
#include "shell/launch/LaunchUrl.h"
#include "shell/tabs/ManualServerTab.h"

namespace pellam::test {
namespace {

TEST(LaunchUrl, RecordFromUrl) {
    const struct {
        const char* why;
        const char* url;
        const char* name;
        const char* address;
        int port;
        const char* user;
        const char* password;
        const char* domain;
    } kCases[] = {
        {"host names the record", "pellam://10.0.0.5", "10.0.0.5", "10.0.0.5", 3389, "", "", ""},
        {"URL port, user and password", "pellam://ann:s%40cret@host.lan:3390", "host.lan",
         "host.lan", 3390, "ann", "s@cret", ""},
        {"query port replaces the URL port", "pellam://h:3390?port=4000", "h", "h", 4000, "", "",
         ""},
        {"query port 0 without URL port keeps 3389", "pellam://h?port=0", "h", "h", 3389, "", "",
         ""},
        {"empty query port keeps the URL port", "pellam://h:3391?port=", "h", "h", 3391, "", "",
         ""},
        {"query port out of range keeps 3389", "pellam://h:3391?port=70000", "h", "h", 3389, "", "",
         ""},
        {"name and domain are percent-decoded", "pellam://h?name=Big%20Office&domain=CORP%5Cx",
         "Big Office", "h", 3389, "", "", "CORP\\x"},
        {"keys match whole: sshUsername is not the name", "pellam://h?sshUsername=bob&name=Desk",
         "Desk", "h", 3389, "", "", ""},
        {"a name key inside another key's value is no key", "pellam://h?domain=x%26name%3DEvil",
         "h", "h", 3389, "", "", "x&name=Evil"},
        {"no host: no address, no name", "pellam:?name=", "", "", 3389, "", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        auto s = LaunchUrl::serverFromUrl(QUrl(QString::fromLatin1(c.url)));
        EXPECT_EQ(c.name, s->name());
        EXPECT_EQ(c.address, s->address());
        EXPECT_EQ(c.port, s->port());
        EXPECT_EQ(c.user, s->username());
        EXPECT_EQ(c.password, s->password().text());
        EXPECT_EQ(c.domain, s->domain());
        EXPECT_EQ(ServerTypeManual, s->serverType());
    }
}

TEST(LaunchUrl, SshAndServiceKeys) {
    auto s = LaunchUrl::serverFromUrl(QUrl(QStringLiteral(
        "pellam://h?bonjourID=desk%20one&sshUsername=bob&sshPassword=p%26w&sshHost=gw:2222&"
        "sshEnabled=yes")));
    EXPECT_EQ("desk one", s->soulname());
    EXPECT_EQ("bob", s->sshUsername());
    EXPECT_EQ("p&w", s->sshPassword().text());
    EXPECT_EQ("gw:2222", s->sshHost());
    EXPECT_TRUE(s->sshEnabled());

    const struct {
        const char* text;
        bool value;
    } kTruth[] = {{"YES", true}, {"true", true}, {"  +007", true}, {"1", true},  {"0", false},
                  {"no", false}, {"-0", false},  {"", false},      {"x1", false}};
    for (const auto& t : kTruth)
        EXPECT_EQ(t.value, LaunchUrl::boolValue(QString::fromLatin1(t.text))) << t.text;
}

class LaunchTabTest : public ShellFixture {
protected:
    LaunchTabTest() {
        start();
        m_tab = std::make_unique<ManualServerTab>(*m_store, m_center, m_services);
        m_tab->setDisplay(&m_display);
        auto office = makeServer("Office", ServerTypeManual);
        office->setAddress("10.1.1.1");
        office->setUsername("stored");
        m_store->saveServer(office);
        m_office = office;
    }
    std::unique_ptr<ManualServerTab> m_tab;
    RecordingDisplay m_display;
    std::shared_ptr<ServerInfo> m_office;
};

TEST_F(LaunchTabTest, SavedComputerConnectsWithItsSavedSettingsOnce) {
    m_launchUrl =
        QUrl(QStringLiteral("pellam://mallory:pw@203.0.113.9:4000?name=OFFICE&sshEnabled=1"));
    m_tab->loadView();
    EXPECT_EQ(std::vector<std::string>{"connectNow Office"}, takeCalls());
    EXPECT_EQ(m_office, m_connected) << "the stored record, not the URL's";
    EXPECT_EQ("10.1.1.1", m_office->address());
    EXPECT_EQ("stored", m_office->username());
    EXPECT_FALSE(m_office->sshEnabled());
    EXPECT_TRUE(m_display.take().empty());

    m_tab->loadView();  // another tab builds its view: the URL is gone
    EXPECT_TRUE(takeCalls().empty());
}

TEST_F(LaunchTabTest, UnknownComputerOpensUnsavedSettings) {
    m_launchUrl = QUrl(QStringLiteral("pellam://ann:pw@10.2.2.2:3390?name=Lab"));
    m_tab->handleLaunchUrl();
    EXPECT_TRUE(takeCalls().empty()) << "credentials from a URL never connect by themselves";
    EXPECT_EQ(std::vector<std::string>{"open Lab"}, m_display.take());
    const auto& fresh = m_display.opened().at(0).server;
    EXPECT_EQ("10.2.2.2", fresh->address());
    EXPECT_EQ(3390, fresh->port());
    EXPECT_EQ("pw", fresh->password().text());
    EXPECT_FALSE(m_store->knowsAboutServer(*fresh));
    EXPECT_EQ(1u, m_store->manualServerList().size());
}

}  // namespace
}  // namespace pellam::test
