// The program under a real phone shell (tests/peers/phosh.sh: phosh on phoc, its own session bus)
// as a Phosh user meets it.
//
// Passwords: gnome-keyring on the shell's bus with a login keyring that is locked, so that saving a
// password makes phosh ask for the keyring's password. While that prompt waits the program keeps
// answering (a second start hands it a launch URL, which it must confirm within the hand-off's
// bound) and a session against xrdp opens and stays; a late answer stores the password; a dismissed
// prompt is told.
//
// The screen: while a session is open the shell does not go idle (phosh's
// org.gnome.Mutter.IdleMonitor, built on the compositor's idle notifications, which the session's
// idle inhibitor holds back), and it goes idle once the session has ended. A watch that does not
// fire while inhibited cannot fail falsely under load; the one that must fire afterwards is waited
// for on its event.
//
// PELLAM_TEST_SHOTS (a folder) keeps the pictures taken.
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QObject>

#include "platform/system/RunLoop.h"
#include "support/KeyringPeer.h"
#include "support/PhoshPeer.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

using platform::Millis;
using platform::runLoopUntil;

constexpr char kUnlockPassword[] = "test-unlock";  // tests/peers/keyring.sh's
// phosh's keyring prompt at 720x1440, scale 2: its buttons, in device pixels.
constexpr int kPromptButtonsY = 865;
constexpr int kCancelX = 190;
constexpr int kUnlockX = 527;

bool waitFor(const std::function<bool()>& done, Millis bound = Millis(60'000)) {
    return runLoopUntil(done, Millis(100), bound);
}

class PhoshSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_phosh.running()) << m_phosh.output();
        ASSERT_GT(m_xrdp->port(), 0);
    }

    // The settings: the reachability checks at 127.0.0.1, and the computers given (JSON
    // records of the manual list, by name).
    void writeSettings(const std::string& records) {
        std::ofstream(m_config.file("defaults.json"))
            << R"({"lastSavedVersion": 200, "ReachabilityHost": "127.0.0.1", "selectedServerTab": 2,
                  "manualServerList": {)"
            << records << "}}";
    }
    std::string record(int i, const std::string& name, const std::string& password) const {
        return "\"manualServer" + std::to_string(i) + "\": {\"name\": \"" + name +
               "\", \"address\": \"127.0.0.1\", \"port\": " + std::to_string(m_xrdp->port()) +
               ", \"serverType\": 0, \"screenWidth\": 720, \"screenHeight\": 1296, "
               "\"password\": \"" +
               password + "\"}";
    }
    std::string url() const {
        return "pellam://127.0.0.1:" + std::to_string(m_xrdp->port()) + "?name=Bench";
    }

    // The program as a client of the shell, with the arguments given.
    bool startProgram(ChildProcess& program, const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{"env", "-u", "DISPLAY", "QT_QPA_PLATFORM=wayland",
                                      "PELLAM_CONFIG_DIR=" + m_config.path()};
        argv.insert(argv.end(), m_phosh.env().begin(), m_phosh.env().end());
        argv.push_back(PELLAM_PROGRAM);
        argv.insert(argv.end(), args.begin(), args.end());
        return program.start(argv, m_logs.file("pellam.log"));
    }
    std::string programLog() const { return readTextFile(m_logs.file("pellam.log")); }
    bool logHas(const std::string& text) const {
        return programLog().find(text) != std::string::npos;
    }

    // A login keyring of kUnlockPassword, locked: gnome-keyring, started on the shell's bus when
    // the program first asks for a secret, finds it in the shell's home.
    void placeLockedKeyring() {
        {
            KeyringPeer maker;  // creates and unlocks it on a bus of its own, then stops
            ASSERT_TRUE(maker.running()) << maker.output();
            std::filesystem::copy_file(maker.homeFile(".local/share/keyrings/login.keyring"),
                                       m_logs.file("login.keyring"));
        }
        const std::string keyrings = m_phosh.dir() + "/home/.local/share/keyrings";
        std::filesystem::create_directories(keyrings);
        std::filesystem::copy_file(m_logs.file("login.keyring"), keyrings + "/login.keyring",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // A prompt of the keyring is waiting for the user.
    bool promptWaits() const {
        std::string out;
        m_phosh.run({"gdbus", "introspect", "--session", "--dest", "org.freedesktop.secrets",
                     "--object-path", "/org/freedesktop/secrets/prompt"},
                    &out);
        return out.find("node ") != out.rfind("node ");  // a child node besides the folder
    }
    std::optional<std::string> keyringItem(const std::string& account) const {
        std::string out;
        if (m_phosh.run(
                {"secret-tool", "lookup", "service", "PellamDesktopPassword", "account", account},
                &out) != 0)
            return std::nullopt;
        return out;
    }
    void lockKeyring() const {
        m_phosh.run({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets",
                     "--object-path", "/org/freedesktop/secrets", "--method",
                     "org.freedesktop.Secret.Service.Lock",
                     "['/org/freedesktop/secrets/collection/login']"});
    }
    void keepShot(const std::string& name) const {
        const char* folder = std::getenv("PELLAM_TEST_SHOTS");
        if (folder && *folder)
            m_phosh.shot(std::string(folder) + "/" + name);
    }

    PhoshPeer m_phosh;
    std::unique_ptr<XrdpPeer> m_xrdp = std::make_unique<XrdpPeer>();
    TempDir m_config;
    TempDir m_logs;
};

TEST_F(PhoshSession, AKeyringPromptFreezesNothingAndItsAnswerCounts) {
    placeLockedKeyring();
    // A settings file of an older version holds the password: the program moves it into the
    // keyring as it starts, and the locked keyring asks for its password.
    writeSettings(record(0, "Bench", "bench-pw"));
    ChildProcess program;
    ASSERT_TRUE(startProgram(program));
    ASSERT_TRUE(waitFor([&] { return promptWaits() || !program.isRunning(); })) << programLog();
    ASSERT_TRUE(program.isRunning()) << programLog();

    // While the prompt waits: the program takes a launch URL (a second start hands it over and
    // ends only once the running program confirmed it) and opens a session to the computer.
    ChildProcess second;
    ASSERT_TRUE(startProgram(second, {url()}));
    EXPECT_EQ(0, second.waitForExit(std::chrono::seconds(30))) << programLog();
    ASSERT_TRUE(waitFor([&] { return logHas("the session's first picture has come"); }))
        << programLog();
    EXPECT_TRUE(promptWaits()) << "the session opened while the prompt waited";
    keepShot("phosh-prompt-over-session.png");

    // Answered late, the prompt still counts: the password is in the keyring, out of the file.
    m_phosh.type(kUnlockPassword);
    m_phosh.tap(kUnlockX, kPromptButtonsY);
    EXPECT_TRUE(waitFor([&] { return keyringItem("manualServer/bench") == "bench-pw"; }))
        << programLog();
    EXPECT_TRUE(waitFor([&] {
        return readTextFile(m_config.file("defaults.json")).find("bench-pw") == std::string::npos;
    }));
    keepShot("phosh-session-after-prompt.png");
    EXPECT_TRUE(program.isRunning());
    EXPECT_FALSE(logHas("Stream Error")) << programLog();
    EXPECT_FALSE(logHas("Connection Closed")) << programLog();
    program.stop();

    // A prompt dismissed: the password is not kept, and the user is told.
    lockKeyring();
    writeSettings(record(0, "Desk", "desk-pw"));
    ChildProcess again;
    ASSERT_TRUE(startProgram(again));
    ASSERT_TRUE(waitFor([&] { return promptWaits() || !again.isRunning(); })) << programLog();
    // The prompt exists on the bus before the shell has drawn it, and a tap before that lands on
    // the program's list: tap again until the answer has come.
    EXPECT_TRUE(waitFor([&] {
        m_phosh.tap(kCancelX, kPromptButtonsY);
        return waitFor([&] { return logHas("told the user: Password Not Saved"); },
                       Millis(2'000));
    })) << programLog();
    keepShot("phosh-prompt-dismissed.png");
    EXPECT_EQ(std::nullopt, keyringItem("manualServer/desk"));
}

// The shell's idle watches: the id of each that fired.
class IdleWatches : public QObject {
    Q_OBJECT

public:
    QList<uint> fired;

public slots:
    void WatchFired(uint id) { fired << id; }
};

TEST_F(PhoshSession, TheShellDoesNotGoIdleDuringASession) {
    writeSettings(record(0, "Bench", ""));
    ChildProcess program;
    ASSERT_TRUE(startProgram(program, {url()}));
    ASSERT_TRUE(waitFor([&] { return logHas("the session's first picture has come"); }))
        << programLog();
    ASSERT_TRUE(waitFor([&] {
        return logHas("during sessions the screen is kept on by") ||
               logHas("nothing keeps the screen on during sessions");
    })) << programLog();
    // Debian 12's phoc (0.24) offers no idle-inhibit manager, and without gnome-session no one
    // answers the session manager's Inhibit: there the log says that nothing could.
    if (logHas("nothing keeps the screen on during sessions: no Wayland idle-inhibit"))
        GTEST_SKIP() << "this compositor offers no zwp_idle_inhibit_manager_v1: " << programLog();
    EXPECT_TRUE(logHas("during sessions the screen is kept on by Wayland idle-inhibit"))
        << programLog();
    keepShot("phosh-session.png");

    QDBusConnection bus = QDBusConnection::connectToBus(
        QString::fromStdString(m_phosh.busAddress()), QStringLiteral("phosh"));
    ASSERT_TRUE(bus.isConnected());
    IdleWatches watches;
    const QString service = QStringLiteral("org.gnome.Mutter.IdleMonitor");
    const QString path = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
    ASSERT_TRUE(bus.connect(service, path, service, QStringLiteral("WatchFired"), &watches,
                            SLOT(WatchFired(uint))));
    QDBusMessage add =
        QDBusMessage::createMethodCall(service, path, service, QStringLiteral("AddIdleWatch"));
    add << qulonglong(1000);
    const QDBusReply<uint> watch = bus.call(add);
    ASSERT_TRUE(watch.isValid()) << watch.error().message().toStdString();

    // No input for several times the watch's second: the session holds the shell awake.
    waitFor([] { return false; }, Millis(4'000));
    EXPECT_FALSE(watches.fired.contains(watch.value())) << "idle during the session";

    // The computer ends the session; the shell goes idle, nobody touching it.
    m_xrdp.reset();
    EXPECT_TRUE(waitFor([&] { return watches.fired.contains(watch.value()); })) << programLog();
    keepShot("phosh-session-ended.png");
    QDBusConnection::disconnectFromBus(QStringLiteral("phosh"));
}

}  // namespace
}  // namespace pellam::test

#include "phosh_session_test.moc"
