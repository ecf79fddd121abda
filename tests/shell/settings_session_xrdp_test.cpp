// The settings screens and the session controller as the program wires them (the shared store and
// controller, ServerViewServices::standard()), against xrdp on 127.0.0.1 (tests/peers/xrdp.sh) and
// small servers inside the test: a switch of the settings screen shown over a session reaches the
// running session at once, and a new computer that a connection attempt reached is stored only
// by "Save Server", never by leaving its screen with "Cancel".
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/ProgramConfig.h"
#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/MemorySecretStore.h"
#include "rdp/RDPConsumer.h"
#include "rdp/session_test_rig.h"
#include "rdp/xrdp_login_screen.h"
#include "shell/settings/ServerViewAddress.h"
#include "shell/settings/ServerViewAdvancedController.h"
#include "shell/settings/ServerViewController.h"
#include "shell/settings/ServerViewOpener.h"
#include "shell/settings/ServerViewScreen.h"
#include "support/XrdpPeer.h"

namespace pellam {
namespace {

using test::runUntil;
using Glyph = std::vector<uint8_t>;

// The program's folder for this run, read by the shared store and the reachability monitor when
// they are first made, and secrets kept in memory.
class ProgramFolder : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("PELLAM_CONFIG_DIR", m_config.path().c_str(), 1);
        platform::SecretStore::setShared(std::make_unique<platform::MemorySecretStore>());
    }
    const std::string& path() const { return m_config.path(); }

private:
    test::ProgramConfig m_config{{}, 2};
};

ProgramFolder* const kProgramFolder =
    static_cast<ProgramFolder*>(::testing::AddGlobalTestEnvironment(new ProgramFolder));

// The shared controller with the real RDP bridge and recording session screens.
class SettingsSession : public ::testing::Test {
protected:
    SettingsSession() {
        controller.setSessionScreens(&screens);
        controller.setConsumerFactory(
            [](SessionHost& host) { return std::make_unique<RDPConsumer>(host); });
    }
    ~SettingsSession() override {
        if (controller.runningSessionCount() > 0)
            controller.hideScreenView();
        EXPECT_TRUE(runUntil([this] { return controller.runningSessionCount() == 0; }));
        for (const auto& saved : ServerList(store.manualServerList()))
            store.deleteServer(saved, ServerManager::DiscoveredTab::Unchanged);
        controller.setHandshakeTimeout(ConnectionController::kHandshakeStallTimeout);
        controller.setConsumerFactory(nullptr);
        controller.setSessionScreens(nullptr);
    }

    // The defaults file as the next start of the program would read it.
    static QVariantMap storedManualList() {
        platform::Defaults defaults(QString::fromStdString(kProgramFolder->path()) +
                                    QStringLiteral("/defaults.json"));
        return defaults.object(QStringLiteral("manualServerList")).toMap();
    }

    ConnectionController& controller = ConnectionManager::sharedManager().connectionController();
    ServerManager& store = ServerManager::sharedManager();
    ServerViewServices services = ServerViewServices::standard();
    test::RecordingScreens screens;
};

// The name field of xrdp's login dialog once it shows that many glyphs, the caret after them.
std::optional<test::FieldText> fieldWith(const FrameBuffer& fb, std::size_t glyphs) {
    std::optional<test::FieldText> shown;
    if (!runUntil([&] {
            test::FieldText text = test::readNameField(fb);
            if (text.glyphs.size() != glyphs || text.caret != static_cast<int>(glyphs))
                return false;
            shown = std::move(text);
            return true;
        }))
        return std::nullopt;
    return shown;
}

void typeKey(ConnectionController& controller, char key, bool down) {
    controller.sendKeyInput(makeKeyEvent(down, static_cast<uint32_t>(key)));
}

// "Unicode Keys" switched on in the settings screen over the session: from the next key on the
// server gets unicode events, which go when a key is released, where scancodes go when it is
// pressed. A key held down across another key's press and release shows which the server got.
TEST_F(SettingsSession, UnicodeKeysSwitchedDuringTheSessionChangeTheNextKeys) {
    test::XrdpPeer xrdp;
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    auto record =
        test::manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), xrdp.port());
    record->setIsRdpAudioOn(false);
    ASSERT_TRUE(store.saveServer(record));
    controller.connectToServer(record);
    ASSERT_TRUE(runUntil([&] { return screens.has("reveal") || !screens.alerts().empty(); }))
        << screens.joined() << xrdp.log();
    ASSERT_TRUE(screens.alerts().empty()) << screens.joined();
    const FrameBuffer* fb = screens.frameBuffer();
    ASSERT_NE(nullptr, fb);
    ASSERT_TRUE(runUntil([&] { return test::showsLoginScreen(*fb); }));

    // A click into the user-name field (its right end, clear of xrdp's logo), then "bc" typed
    // as scancodes: the two glyphs to tell the order by.
    for (uint8_t mask : {0, 1, 0}) controller.sendPointerInput(makePointerEvent(mask, 538, 311));
    ASSERT_TRUE(fieldWith(*fb, 0).has_value()) << "the field did not take the focus";
    for (char key : {'b', 'c'}) {
        typeKey(controller, key, true);
        typeKey(controller, key, false);
    }
    const std::optional<test::FieldText> bc = fieldWith(*fb, 2);
    ASSERT_TRUE(bc.has_value()) << "typing did not reach the field";
    const Glyph& b = bc->glyphs.at(0);
    const Glyph& c = bc->glyphs.at(1);
    ASSERT_NE(b, c);

    // The settings screen the toolbar shows over the session, and its "Unicode Keys" switch.
    ServerViewOpener opener(
        services, [] { return nullptr; }, [this] { return controller.serverInfo(); });
    std::unique_ptr<QWidget> options(opener.createSessionOptionsView(controller.serverInfo()));
    auto* screen = dynamic_cast<ServerViewScreen*>(options.get());
    ASSERT_NE(nullptr, screen);
    const platform::IndexPath unicodeRow{0, 5};
    ASSERT_EQ(QStringLiteral("Unicode Keys"), screen->table().row(unicodeRow)->text);
    screen->table().setSwitch(unicodeRow, true);
    EXPECT_TRUE(record->rdpUnicodeKeyboardEnabled());
    options.reset();

    // b held down while c is pressed and released: c goes first, on its release, then b.
    typeKey(controller, 'b', true);
    typeKey(controller, 'c', true);
    typeKey(controller, 'c', false);
    typeKey(controller, 'b', false);
    const std::optional<test::FieldText> after = fieldWith(*fb, 4);
    ASSERT_TRUE(after.has_value()) << "typing did not reach the field";
    std::string letters;
    for (const Glyph& glyph : after->glyphs) letters += glyph == b ? 'b' : glyph == c ? 'c' : '?';
    EXPECT_EQ("bccb", letters) << "bcbc: the session still sent scancodes, as the keys went down";
}

// A new computer ("New Server") that connects, then goes back to the list with "Cancel": nothing
// is stored, whether the attempt was refused, reached a server that says nothing (and timed out)
// or reached the desktop (and pinned its key). What the attempt learned stays with the record in
// memory.
TEST_F(SettingsSession, CancelOnANewComputerStoresNothingWhateverTheAttemptReached) {
    test::XrdpPeer xrdp;
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    int silentPort = 0;
    const int silent = test::listenOnLoopback(4, &silentPort);  // never accepts, never speaks
    ASSERT_GE(silent, 0);
    controller.setHandshakeTimeout(platform::Millis(1'000));
    const struct {
        const char* why;
        int port;
        const char* until;  // the line of the session screens that ends the attempt
        bool pinsKey;
    } kCases[] = {
        {"refused", test::freeLoopbackPort(), "alert", false},
        {"a server that says nothing, until the time-out", silentPort, "alert", false},
        {"the desktop, whose key is pinned", xrdp.port(), "reveal", true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        // "+" on the Manual tab: a new record on its root screen, its address typed on the
        // address screen, then "Connect".
        auto record = std::make_shared<ServerInfo>();
        record->setIsRdpAudioOn(false);
        ServerViewController root(services);
        root.setServer(record);
        root.viewWillAppear();
        ASSERT_EQ("New Server", root.title().toStdString());
        ServerViewAddress address(services);
        address.setServer(record);
        address.textChanged(ServerViewAddress::AddressField, QStringLiteral("127.0.0.1"));
        address.textChanged(ServerViewAddress::PortField, QString::number(c.port));
        address.viewWillDisappear();
        root.viewWillAppear();
        const std::size_t linesBefore = screens.lines().size();
        root.connect();
        ASSERT_TRUE(runUntil([&] {
            const auto lines = screens.lines();
            return std::any_of(
                lines.begin() + static_cast<std::ptrdiff_t>(linesBefore), lines.end(),
                [&](const std::string& line) { return line.rfind(c.until, 0) == 0; });
        })) << screens.joined();
        // The alert's button or the session's close button, then "Cancel".
        controller.hideScreenView();
        root.viewWillDisappear();
        ASSERT_TRUE(runUntil([&] { return controller.runningSessionCount() == 0; }));

        EXPECT_TRUE(store.manualServerList().empty());
        EXPECT_TRUE(storedManualList().isEmpty());
        EXPECT_EQ(c.pinsKey, !record->oldPublicKey().isEmpty());
    }
    ::close(silent);
}

// What a new computer's attempt learned is filed with it by "Save Server": the next session
// goes straight through with the pinned key.
TEST_F(SettingsSession, SaveServerFilesWhatTheAttemptLearned) {
    test::XrdpPeer xrdp;
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    auto record = std::make_shared<ServerInfo>();
    record->setName(QStringLiteral("Lab"));
    record->setAddress(QStringLiteral("127.0.0.1"));
    record->setPort(xrdp.port());
    record->setIsRdpAudioOn(false);
    ServerViewController root(services);
    root.setServer(record);
    root.viewWillAppear();
    root.connect();
    ASSERT_TRUE(runUntil([&] { return screens.has("reveal"); })) << screens.joined();
    controller.hideScreenView();
    ASSERT_TRUE(storedManualList().isEmpty());

    root.saveNewServer();
    QCoreApplication::processEvents();  // the turn ends: its changes are written
    ASSERT_EQ(1u, store.manualServerList().size());
    EXPECT_EQ(record, store.manualServerList().front());
    const QVariantMap stored = storedManualList().value(QStringLiteral("manualServer0")).toMap();
    ServerInfo reloaded;
    reloaded.dictionaryToServer(stored);
    EXPECT_EQ(record->oldPublicKey(), reloaded.oldPublicKey());
    EXPECT_FALSE(reloaded.oldPublicKey().isEmpty());
}

}  // namespace
}  // namespace pellam
