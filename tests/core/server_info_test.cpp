#include <gtest/gtest.h>

#include <QJsonObject>
#include <QJsonValue>
#include <QVariantList>

#include "core/store/ServerInfo.h"
#include "platform/storage/Defaults.h"
#include "support/TestSupport.h"

namespace pellam {
namespace {

using platform::Secret;

// A record with a value other than the new record's in every stored field.
std::shared_ptr<ServerInfo> makeChangedRecord() {
    auto s = std::make_shared<ServerInfo>();
    s->setName("Office");
    s->setSoulname("office-svc");
    s->setAddress("office.lan");
    s->setUsername("alice");
    s->setDomain("CORP");
    s->setPortkey("k1");
    s->setXmppJid("alice@chat.example/srv_rdp");
    s->setPort(3390);
    s->setQuality(0);
    s->setRefreshRate(1);
    s->setMacMode(true);
    s->setLastRemotePage(3);
    s->setLockRotation(true);
    s->setControlsEnabled(false);
    s->setMomentum(false);
    s->setScreenView(false);
    s->setCursorVisible(false);
    s->setExternalAddress("gate.example.org");
    s->setExternalPort(6000);
    s->setIsQuendel(false);
    s->setOldPublicKey(QByteArray("\x00\x01\xfe\xff key", 8));
    s->setEncodingsArray({7, -239});
    s->setShouldSavePassword(false);
    s->setScreenWidth(1920);
    s->setScreenHeight(1080);
    s->setRdpPrefs(0x1080);
    s->setRdpAudioPrefs(1);
    s->setRdpAudioQuality(2);
    s->setIsRdpAudioOn(false);
    s->setLockRotationOrientation(3);
    s->setSshEnabled(true);
    s->setSshUsername("bob");
    s->setSshHost("gate:2222");
    s->setSshOldFingerPrint(QByteArray(16, '\x5a'));
    s->setShouldSaveSSHPassword(false);
    s->setComputerType(ComputerTypeLinux);
    s->setIsTouchScreen(true);
    s->setRdpUnicodeKeyboardEnabled(true);
    s->setRdpStartupAppPath("C:\\Windows\\notepad.exe");
    s->setRdpStartupAppDir("C:\\Windows");
    s->setServerType(ServerTypeCompanion);
    s->setHasSeenPasswordPage(true);
    return s;
}

void expectSameStoredFields(const ServerInfo& a, const ServerInfo& b) {
    QVariantMap da = a.serverToDictionary();
    QVariantMap db = b.serverToDictionary();
    da.remove("version");
    db.remove("version");
    for (auto it = da.cbegin(); it != da.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(it.value(), db.value(it.key()));
    }
}

TEST(ServerRecord, DictionaryHasTheFortyFiveKeysAndNoPasswords) {
    auto s = makeChangedRecord();
    s->setPassword(Secret("desktop-secret"));
    s->setSshPassword(Secret("ssh-secret"));
    const QVariantMap d = s->serverToDictionary();
    EXPECT_EQ(45, d.size());
    EXPECT_EQ(QString(), d.value("password").toString());
    EXPECT_EQ(QString(), d.value("sshPassword").toString());
    // The switches with derived getters are written from their fields.
    EXPECT_TRUE(d.value("isTouchScreen").toBool());
    EXPECT_FALSE(d.value("isQuendel").toBool());
    EXPECT_EQ(true, d.value("rdpKeyboardCompatEnabled").toBool());
    EXPECT_EQ(true, d.value("hasConnectedBefore").toBool());
}

// Every stored field survives the dictionary and the defaults file (where bytes, numbers and
// lists pass through JSON); the version reads back as 200.
TEST(ServerRecord, RoundTripOfEveryFieldThroughTheDefaultsFile) {
    for (const bool changed : {true, false}) {
        SCOPED_TRACE(changed ? "changed record" : "new record");
        const auto original = changed ? makeChangedRecord() : std::make_shared<ServerInfo>();
        test::TempDir dir;
        {
            platform::Defaults defaults(QString::fromStdString(dir.file("defaults.json")));
            defaults.setObject("record", original->serverToDictionary());
            ASSERT_TRUE(defaults.synchronize());
        }
        platform::Defaults reloaded(QString::fromStdString(dir.file("defaults.json")));
        ServerInfo back;
        EXPECT_EQ(ServerInfo::Reading::Whole,
                  back.dictionaryToServer(reloaded.object("record").toMap()));
        expectSameStoredFields(*original, back);
        EXPECT_EQ(140, original->version());
        EXPECT_EQ(200, back.version());
        EXPECT_EQ(original->oldPublicKey(), back.oldPublicKey());
        EXPECT_EQ(original->encodingsArray(), back.encodingsArray());
        // Not stored: every loaded record starts offline and without session values.
        EXPECT_FALSE(back.isOnline());
        EXPECT_FALSE(back.existsInThisRefresh());
        EXPECT_TRUE(back.newPublicKey().isEmpty());
    }
}

TEST(ServerRecord, PasswordsOfAnOlderDictionaryAreRead) {
    ServerInfo s;
    s.dictionaryToServer({{"password", "old-desktop"}, {"sshPassword", "old-ssh"}});
    EXPECT_EQ("old-desktop", s.password().text());
    EXPECT_EQ("old-ssh", s.sshPassword().text());
}

// A hand-written or older dictionary: every key it leaves out takes the value of a new record (a
// record without a screen size asks for 800 x 600, not for a 0 x 0 desktop).
TEST(ServerRecord, MissingKeysTakeTheValuesOfANewRecord) {
    ServerInfo s;
    EXPECT_EQ(ServerInfo::Reading::Whole, s.dictionaryToServer({{"name", "n"}, {"address", "a"}}));
    EXPECT_EQ("n", s.name());
    EXPECT_EQ("a", s.address());
    ServerInfo fresh;
    fresh.setName(QStringLiteral("n"));
    fresh.setAddress(QStringLiteral("a"));
    fresh.setVersion(200);  // every loaded record says 200
    EXPECT_EQ(fresh.serverToDictionary(), s.serverToDictionary());
    EXPECT_TRUE(s.hasUsableScreenSize());
}

TEST(ServerRecord, AnAddressWithItsPortKeepsAnIPv6LiteralInBrackets) {
    EXPECT_EQ("office.lan:3390", ServerInfo::addressWithPort("office.lan", 3390));
    EXPECT_EQ("10.0.0.5:3389", ServerInfo::addressWithPort("10.0.0.5", 3389));
    EXPECT_EQ("[::1]:3389", ServerInfo::addressWithPort("::1", 3389));
    EXPECT_EQ("[fe80::1%1]:3389", ServerInfo::addressWithPort("fe80::1%1", 3389))
        << "a zone is no placeholder";
    EXPECT_EQ("[::1]:3389", ServerInfo::addressWithPort("[::1]", 3389)) << "bracketed already";
}

TEST(ServerRecord, LegacyReadings) {
    const struct {
        const char* why;
        QVariantMap dictionary;
        int computerType;
        int serverType;
    } kCases[] = {
        {"macMode without computerType gives Mac", {{"macMode", true}}, 0, 0},
        {"macMode false gives Windows", {{"macMode", false}}, 1, 0},
        {"computerType wins over macMode", {{"macMode", true}, {"computerType", 2}}, 2, 0},
        {"isExternal gives the companion type", {{"isExternal", true}}, 1, 3},
        {"isExternal wins over isBonjour", {{"isExternal", true}, {"isBonjour", true}}, 1, 3},
        {"isBonjour alone", {{"isBonjour", true}}, 1, 1},
        {"isBonjour false", {{"isBonjour", false}}, 1, 0},
        {"isExternal false, isBonjour true", {{"isExternal", false}, {"isBonjour", true}}, 1, 1},
        {"serverType wins over the older keys", {{"serverType", 2}, {"isExternal", true}}, 1, 2},
        {"a text of digits reads as its number",
         {{"computerType", "5"}, {"serverType", " 1"}},
         5,
         1},
        {"a switch stored as the number 1", {{"macMode", 1}}, 0, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ServerInfo s;
        s.dictionaryToServer(c.dictionary);
        EXPECT_EQ(c.computerType, s.computerType());
        EXPECT_EQ(c.serverType, s.serverType());
    }
    const struct {
        const char* why;
        QVariant stored;
        int version;
    } kVersions[] = {
        {"stored 140", 140, 200},
        {"stored 200", 200, 200},
        {"missing", QVariant(), 200},
    };
    for (const auto& c : kVersions) {
        SCOPED_TRACE(c.why);
        ServerInfo s;
        s.dictionaryToServer(c.stored.isValid() ? QVariantMap{{"version", c.stored}}
                                                : QVariantMap{});
        EXPECT_EQ(c.version, s.version());
    }
}

TEST(ServerRecord, StoredPortsAreNeverChangedOnLoad) {
    const struct {
        QVariant stored;
        int port;
    } kCases[] = {
        {70000, 70000},
        {0, 0},
        {-5, -5},
        {"3390", 3390},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        ServerInfo s;
        EXPECT_EQ(ServerInfo::Reading::Whole, s.dictionaryToServer({{"port", c.stored}}));
        EXPECT_EQ(c.port, s.port());
    }
}

// A value that is not of its field's kind is not turned into one that is: the record cannot be
// used, so that nothing writes the converted value over the stored one.
TEST(ServerRecord, ValuesOfAnotherKindMakeTheRecordUnusable) {
    using Reading = ServerInfo::Reading;
    const QVariant undecodable =
        QVariant::fromValue(QJsonValue(QJsonObject{{"$bytes", "!! not base64"}}));
    const struct {
        const char* why;
        QVariantMap dictionary;
        Reading reading;
    } kCases[] = {
        {"every value of its kind",
         {{"name", "Office"}, {"port", 3389}, {"momentum", true}},
         Reading::Whole},
        {"the keys of older versions are known",
         {{"isBonjour", true}, {"isExternal", false}},
         Reading::Whole},
        {"a key no field reads", {{"name", "Office"}, {"colour", "red"}}, Reading::WithUnknownKeys},
        {"an address in a list", {{"address", QVariantList{"10.0.0.1"}}}, Reading::Unusable},
        {"a name that is a number", {{"name", 5}}, Reading::Unusable},
        {"a port that is no number", {{"port", "abc"}}, Reading::Unusable},
        {"a port with text after its digits", {{"port", "3390x"}}, Reading::Unusable},
        {"a port no 32-bit field holds", {{"port", qint64(1) << 32 | 80}}, Reading::Unusable},
        {"a port with a fraction", {{"port", 3389.5}}, Reading::Unusable},
        {"a port that is a switch", {{"port", true}}, Reading::Unusable},
        {"a key that is a number", {{"oldPublicKey", 5}}, Reading::Unusable},
        {"a key that is text", {{"sshOldFingerPrint", "5A5A"}}, Reading::Unusable},
        {"a key that did not decode", {{"oldPublicKey", undecodable}}, Reading::Unusable},
        {"encodings that are text", {{"encodingsArray", "zzz"}}, Reading::Unusable},
        {"an encoding that is no number",
         {{"encodingsArray", QVariantList{6, "x"}}},
         Reading::Unusable},
        {"a switch stored as text", {{"macMode", "YES"}}, Reading::Unusable},
        {"a switch stored as 2", {{"momentum", 2}}, Reading::Unusable},
        {"an older key of another kind", {{"isBonjour", "yes"}}, Reading::Unusable},
        {"a null", {{"username", QVariant::fromValue(QJsonValue())}}, Reading::Unusable},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        ServerInfo s;
        EXPECT_EQ(c.reading, s.dictionaryToServer(c.dictionary));
    }
}

TEST(ServerRecord, DerivedSwitchesOfTheSpecialComputerTypes) {
    ServerInfo cindrel;
    cindrel.setComputerType(ComputerTypeCindrel);
    cindrel.setSshEnabled(false);
    EXPECT_TRUE(cindrel.sshEnabled());
    EXPECT_EQ("127.0.0.1", cindrel.connectingAddress());
    EXPECT_EQ(kSSHLoopbackPort, cindrel.connectingPort());
    EXPECT_EQ(443, cindrel.sshHostPort());
    EXPECT_FALSE(cindrel.serverToDictionary().value("sshEnabled").toBool());

    ServerInfo panel;
    panel.setComputerType(ComputerTypeTouchPanel);
    panel.setIsQuendel(true);
    EXPECT_TRUE(panel.isTouchScreen());
    EXPECT_FALSE(panel.isQuendel());
    EXPECT_TRUE(panel.serverToDictionary().value("isQuendel").toBool());
}

TEST(ServerRecord, ConnectingAddressAndPort) {
    ServerInfo local;
    local.setAddress("::1");
    EXPECT_EQ("127.0.0.1", local.globalAddress());
    local.setAddress("::1 ");
    EXPECT_EQ("::1 ", local.globalAddress());

    ServerInfo companion;
    companion.setServerType(ServerTypeCompanion);
    companion.setAddress("pc.local");
    companion.setPort(3389);
    companion.setExternalAddress("home.example.org");
    companion.setExternalPort(6000);
    EXPECT_EQ("home.example.org", companion.connectingAddress());
    EXPECT_EQ(6000, companion.connectingPort());
    EXPECT_EQ("home", companion.visibleAddress());
    EXPECT_TRUE(companion.isReachable());
    companion.setIsOnline(true);
    EXPECT_EQ("pc.local", companion.connectingAddress());
    EXPECT_EQ(3389, companion.connectingPort());
    EXPECT_EQ("pc.local", companion.visibleAddress());
    companion.setExternalAddress("nodots");
    EXPECT_EQ("nodots", companion.sanitizedExternalAddress());

    ServerInfo rendezvous;
    rendezvous.setServerType(ServerTypeJingle);
    EXPECT_EQ(kTunnelLocalPort, rendezvous.connectingPort());
    EXPECT_FALSE(rendezvous.isReachable());
    rendezvous.setSshEnabled(true);
    EXPECT_EQ(kSSHLoopbackPort, rendezvous.connectingPort());
}

TEST(ServerRecord, SshHostSplitting) {
    const struct {
        const char* sshHost;
        bool external;
        const char* name;
        int port;
    } kCases[] = {
        {"gate:2222", false, "gate", 2222}, {"gate:", false, "gate", 22},
        {"gate:", true, "gate", 6000},      {"gate:abc", false, "gate", 0},
        {"gate", false, "gate", 22},        {"", false, "", 22},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sshHost);
        ServerInfo s;
        s.setSshHost(c.sshHost);
        s.setExternalPort(6000);
        if (c.external)
            s.setServerType(ServerTypeCompanion);
        EXPECT_EQ(c.name, s.sshHostName());
        EXPECT_EQ(c.port, s.sshHostPort());
    }
}

TEST(ServerRecord, MightConnectExternally) {
    const struct {
        const char* address;
        bool might;
    } kCases[] = {
        {"pc.example.com", true}, {"host.community.local", true},  // a plain substring search
        {"pc.local", false},      {"PC.EXAMPLE.COM", false},       // case-sensitive
        {"me.home", false},       {"x.me", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.address);
        ServerInfo s;
        s.setAddress(c.address);
        EXPECT_EQ(c.might, s.mightConnectExternally());
    }
    ServerInfo offlineCompanion;
    offlineCompanion.setServerType(ServerTypeCompanion);
    EXPECT_TRUE(offlineCompanion.mightConnectExternally());
}

TEST(ServerRecord, TypedPort) {
    const struct {
        const char* typed;
        int port;
    } kCases[] = {
        {"", 3389},      {"   ", 3389}, {"abc", 3389},     {"0", 3389},
        {" 3390", 3390}, {"-5", -5},    {"3391xyz", 3391},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.typed);
        ServerInfo s;
        EXPECT_EQ(QString::number(c.port), s.setAndGetPortWithString(c.typed));
        EXPECT_EQ(c.port, s.port());
    }
}

TEST(ServerRecord, Comparisons) {
    ServerInfo a, b;
    a.setName("office");
    b.setName("OFFICE");
    EXPECT_EQ(ServerInfo::Order::Same, a.compareServer(b));
    b.setName("Printer");
    EXPECT_EQ(ServerInfo::Order::Ascending, a.compareServer(b));
    EXPECT_EQ(ServerInfo::Order::Descending, b.compareServer(a));

    ServerInfo jingle, bonjour;
    jingle.setServerType(ServerTypeJingle);
    jingle.setXmppJid("pc@chat");
    jingle.setSoulname("svc");
    bonjour.setServerType(ServerTypeBonjour);
    bonjour.setXmppJid("other@chat");
    bonjour.setSoulname("svc");
    EXPECT_EQ(ServerInfo::Order::Same, jingle.compareServerSoul(bonjour));  // soul names
    bonjour.setServerType(ServerTypeJingle);
    EXPECT_NE(ServerInfo::Order::Same, jingle.compareServerSoul(bonjour));  // JIDs
    bonjour.setSoulname("SVC");
    bonjour.setServerType(ServerTypeBonjour);
    EXPECT_NE(ServerInfo::Order::Same, jingle.compareServerSoul(bonjour));  // case-sensitive
}

TEST(ServerRecord, FingerprintAndStartupLabel) {
    QByteArray key;
    for (char i = 0; i < 16; ++i) key.append(i);
    EXPECT_EQ("00:01:02:03:04:05:06:07:08:09:0A:0B:0C:0D:0E:0F", ServerInfo::printPublicKey(key));
    EXPECT_EQ("", ServerInfo::printPublicKey({}));
    EXPECT_EQ("00:01", ServerInfo::printPublicKey(key.left(2)));  // no read past a short key

    ServerInfo s;
    EXPECT_EQ("None", s.getRDPStartupAppLabel());
    s.setRdpStartupAppPath("C:\\Windows\\notepad.exe");
    EXPECT_EQ("notepad.exe", s.getRDPStartupAppLabel());
    s.setRdpStartupAppPath("notepad.exe");
    EXPECT_EQ("notepad.exe", s.getRDPStartupAppLabel());
}

TEST(ServerRecord, TitleTables) {
    using Table = QString (*)(int);
    const struct {
        const char* table;
        Table fn;
        int value;
        const char* title;
    } kCases[] = {
        {"quality", ServerInfo::getQualityTitleForValue, 1, "Thousands"},
        {"quality", ServerInfo::getQualityTitleForValue, 2, ""},
        {"quality", ServerInfo::getQualityTitleForValue, -1, ""},
        {"refresh", ServerInfo::getRefreshTitleForValue, 2, "Connection Decides"},
        {"refresh detail", ServerInfo::getRefreshDetailForValue, 2, ""},
        {"audio quality", ServerInfo::getAudioQualityForValue, 2, "Low"},
        {"audio quality", ServerInfo::getAudioQualityForValue, 3, "Unknown quality"},
        {"rdp pref", ServerInfo::getRDPPreferenceTitleForValue, 5, "Console Session"},
        {"rdp pref", ServerInfo::getRDPPreferenceTitleForValue, 6, "Unknown Preference"},
        {"server pref", ServerInfo::getRDPServerPrefTitleForValue, 1, "Startup Program"},
        {"server pref", ServerInfo::getRDPServerPrefTitleForValue, -3, "Unknown Server Pref"},
        {"friendly type", ServerInfo::getFriendlyNameForComputerType, 1, "Windows PC"},
        {"friendly type", ServerInfo::getFriendlyNameForComputerType, 4, "Unknown Computer Type"},
        {"friendly type", ServerInfo::getFriendlyNameForComputerType, 5, "Cindrel"},
        {"short type", ServerInfo::getShortNameForComputerType, 2, "Linux"},
        {"short type", ServerInfo::getShortNameForComputerType, 3, "AMX Touch Interface"},
        {"server type", ServerInfo::getFriendlyNameForServerType, 2, "Jingle"},
        {"server type", ServerInfo::getFriendlyNameForServerType, 4, "Unknown Server Type"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.table) + " " + std::to_string(c.value));
        EXPECT_EQ(c.title, c.fn(c.value));
    }

    ServerInfo s;
    s.setIsRdpAudioOn(false);
    EXPECT_EQ("Off", s.getAudioTitle());
    s.setIsRdpAudioOn(true);
    s.setRdpAudioPrefs(1);
    EXPECT_EQ("Play on PC", s.getAudioTitle());
    s.setRdpAudioPrefs(7);
    EXPECT_EQ("Unknown Preference", s.getAudioTitle());
    EXPECT_EQ("iPhone", ServerInfo::shortDeviceModelFor("My IPHONE 3G"));
    EXPECT_EQ("iPod", ServerInfo::shortDeviceModelFor("ipod touch"));
    EXPECT_EQ("PinePhone", ServerInfo::shortDeviceModelFor("PinePhone"));
    EXPECT_EQ("Unknown", ServerInfo::shortDeviceModelFor(""));
}

TEST(ServerRecord, VncEncodingTables) {
    ServerInfo s;
    EXPECT_EQ(QList<int>({6, 16, 5, 2, -239, 1, -208, 0}), s.encodingsArray());
    EXPECT_EQ(QList<int>({6, 16, 5, 2, -239, 1, -208, 0}), s.getFinalEncodings());
    EXPECT_FALSE(s.isEnabledEncodingNum(0));  // Tight
    s.setEncodingNum(0, true);
    s.setEncodingNum(0, true);
    EXPECT_EQ(7, s.encodingsArray().back());
    EXPECT_EQ(1, s.encodingsArray().count(7));
    EXPECT_EQ(7, s.getFinalEncodings().front());  // in the supported order
    s.setEncodingNum(1, false);
    EXPECT_FALSE(s.isEnabledEncoding(6));
    EXPECT_EQ("Pointer Position", ServerInfo::getEncodingTitleForEncodingNum(6));
    EXPECT_EQ("", ServerInfo::getEncodingTitleForEncodingNum(11));
    s.setEncodingNum(11, true);  // beyond the table: nothing

    _rfbPixelFormat server;
    server.bitsPerPixel = 32;
    s.setQuality(1);
    EXPECT_EQ(16, s.getFormatBasedOn(server).bitsPerPixel);
    EXPECT_EQ(10, s.getFormatBasedOn(server).redShift);
    s.setQuality(-10);
    EXPECT_EQ(32, s.getFormatBasedOn(server).bitsPerPixel);
    server.bitsPerPixel = 8;
    EXPECT_EQ(0, s.getFormatBasedOn(server).trueColour);
}

TEST(ServerRecord, SessionPasswordsAreClearedWhenTheSessionEnds) {
    ServerInfo s;
    s.setPassword(Secret("kept"));
    s.setTempPassword(Secret("typed"));
    s.setTempSSHPassword(Secret("typed-ssh"));
    s.clearSessionPasswords();
    EXPECT_TRUE(s.tempPassword().empty());
    EXPECT_TRUE(s.tempSSHPassword().empty());
    EXPECT_EQ("kept", s.password().text());
}

}  // namespace
}  // namespace pellam
