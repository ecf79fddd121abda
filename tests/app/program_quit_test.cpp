// The program ends in order however a user's system asks it to, whatever it is doing. It runs on
// a private X display under a phone's window manager (tests/peers/xdisplay.sh) and is asked to
// quit both ways a system does it: its window closed through the window manager (wmctrl sends
// WM_DELETE_WINDOW, as a close button or a phone shell's gesture does) and SIGTERM (a desktop
// session's end). It does so during an xrdp session, an SSH-tunnelled session (sshd), a session
// through a rendezvous tunnel (prosody, the configuration server and the test companion), while
// signed into the chat account with no session, and while an SSH server that never answers holds
// the SSH thread in the SSH library's handshake. Each time it ends within a few seconds with
// status 0 and without a sanitizer report (in the sanitizer build). Every thread ends in time but
// the one the silent server holds (the program then ends without tearing down), and the peers
// that the protocols let it tell were told: sshd gets the SSH disconnect message, the companion
// the tunnel's session-terminate and the program's unavailable presence, prosody the end of the
// program's stream.
#include <tuple>

#include <gtest/gtest.h>

#include "core/ProgramConfig.h"
#include "core/ssh_test_peer.h"
#include "core/tcp_test_peer.h"
#include "platform/system/RunLoop.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/companion_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/trust_file.h"
#include "shell/tabs/ServerListController.h"
#include "support/XDisplay.h"
#include "support/XrdpPeer.h"

namespace pellam::test {
namespace {

using namespace std::chrono_literals;

// The program's own steps are bounded by 3 s each; a quit that takes longer is a fault.
constexpr std::chrono::milliseconds kQuitBound = 10s;
constexpr platform::Millis kGuard{60'000};
constexpr const char* kAccount = "alice@xmpp.test";

bool waitFor(const std::function<bool()>& done, platform::Millis bound = kGuard) {
    return platform::runLoopUntil(done, platform::Millis(100), bound);
}

enum class Situation { XrdpSession, SshSession, RendezvousSession, SignedIn, SilentSshServer };
enum class Way { WindowClosed, Sigterm };

class ProgramQuit : public ::testing::TestWithParam<std::tuple<Situation, Way>> {
protected:
    Situation situation() const { return std::get<0>(GetParam()); }
    Way way() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        ASSERT_TRUE(m_screen.running()) << m_screen.startOutput();
        switch (situation()) {
            case Situation::XrdpSession:
                return openXrdpSession();
            case Situation::SshSession:
                return openSshSession();
            case Situation::RendezvousSession:
                return openRendezvousSession();
            case Situation::SignedIn:
                return signIn(3389);
            case Situation::SilentSshServer:
                return connectToASilentSshServer();
        }
    }

    void startProgram(const ProgramConfig& config, const std::string& launchUrl = {}) {
        // No session bus: the saved passwords come from the configuration folder's file. Said
        // with "disabled:" rather than by unsetting the address: unset, libdbus starts a bus for
        // the X display from a forked child of the threaded program (dbus-launch), a child that
        // allocates before it execs and, under the address sanitizer, can wait forever for an
        // allocator lock another thread held at the fork.
        std::vector<std::string> argv{
            "env",
            "DBUS_SESSION_BUS_ADDRESS=disabled:",
            "QT_QPA_PLATFORM=xcb",
            "DISPLAY=" + m_screen.display(),
            "PELLAM_CONFIG_DIR=" + config.path(),
            "XDG_RUNTIME_DIR=" + m_runtime.path(),
            "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1",
            "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1",
            "LSAN_OPTIONS=suppressions=" + sourcePath("tests/app/lsan.supp") +
                ":print_suppressions=0"};
        const std::vector<std::string> command = ownProgram(PELLAM_PROGRAM);
        argv.insert(argv.end(), command.begin(), command.end());
        if (!launchUrl.empty())
            argv.push_back(launchUrl);
        ASSERT_TRUE(m_program.start(argv, m_runtime.file("pellam.log")));
        ASSERT_TRUE(waitFor([&] {
            m_window = m_screen.windowOf(m_program.pid());
            return !m_window.empty() || !m_program.isRunning();
        }));
        ASSERT_FALSE(m_window.empty()) << programLog();
    }
    std::string programLog() const { return readTextFile(m_runtime.file("pellam.log")); }

    void openXrdpSession() {
        m_xrdp = std::make_unique<XrdpPeer>();
        ASSERT_GT(m_xrdp->port(), 0);
        m_config = std::make_unique<ProgramConfig>(
            std::vector{manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"),
                                       m_xrdp->port())},
            ServerListController::ManualTab);
        startProgram(*m_config, "pellam://127.0.0.1?name=Bench");
        waitForXrdpsLoginScreen();
    }

    void openSshSession() {
        m_xrdp = std::make_unique<XrdpPeer>();
        m_sshd = std::make_unique<Sshd>();
        ASSERT_GT(m_xrdp->port(), 0);
        ASSERT_GT(m_sshd->port(), 0);
        auto computer = manualComputer(QStringLiteral("Tunnelled"), QStringLiteral("127.0.0.1"),
                                       m_xrdp->port());
        computer->setSshEnabled(true);
        computer->setSshHost(QStringLiteral("127.0.0.1:%1").arg(m_sshd->port()));
        computer->setSshUsername(QString::fromLatin1(Sshd::kUser));
        computer->setShouldSaveSSHPassword(true);
        computer->setSshPassword(platform::Secret(Sshd::kPassword));
        computer->setSshOldFingerPrint(m_sshd->fingerprint());
        m_config =
            std::make_unique<ProgramConfig>(std::vector{computer}, ServerListController::ManualTab);
        startProgram(*m_config, "pellam://127.0.0.1?name=Tunnelled");
        waitForXrdpsLoginScreen();
        EXPECT_NE(std::string::npos, m_sshd->log().find("Accepted password for rdptest"));
    }

    // The SSH thread waits in the SSH library's handshake, which gives up only after 20 s.
    void connectToASilentSshServer() {
        m_silentServer = std::make_unique<LoopbackPeer>(LoopbackPeer::Behaviour::NeverRead);
        ASSERT_TRUE(m_silentServer->ok());
        auto computer = manualComputer(QStringLiteral("Silent"), QStringLiteral("127.0.0.1"));
        computer->setSshEnabled(true);
        computer->setSshHost(QStringLiteral("127.0.0.1:%1").arg(m_silentServer->port()));
        computer->setSshUsername(QString::fromLatin1(Sshd::kUser));
        computer->setShouldSaveSSHPassword(true);
        computer->setSshPassword(platform::Secret(Sshd::kPassword));
        m_config =
            std::make_unique<ProgramConfig>(std::vector{computer}, ServerListController::ManualTab);
        startProgram(*m_config, "pellam://127.0.0.1?name=Silent");
        ASSERT_TRUE(waitFor([&] { return m_silentServer->accepted(); })) << programLog();
    }

    // Signs the program in on its Internet tab, with the companion's computer answering with
    // desktop port port, and waits until the companion sees the program's presence.
    void signIn(int port) {
        m_prosody = std::make_unique<Prosody>();
        ASSERT_TRUE(m_prosody->isRunning());
        m_configServer = std::make_unique<HttpsConfigPeer>(
            m_run, "serve",
            "xmpp=127.0.0.1:" + std::to_string(m_prosody->port()) + "\nstun=127.0.0.1:3478\n");
        ASSERT_TRUE(m_configServer->isRunning());
        const std::string trust = m_run.file("trust.pem");
        writeTrustFile(trust, {m_prosody->caFile(), m_configServer->caFile()});
        m_companion = std::make_unique<CompanionPeer>(
            kAccount, Prosody::kPassword, "srv_rdp_1",
            std::vector<std::string>{"--config-host", m_configServer->host(), "--ca-file", trust,
                                     "--name", "Office", "--port", std::to_string(port),
                                     "--tunnel-local-address", "127.0.0.1", "--tunnel-target",
                                     "127.0.0.1:" + std::to_string(port), "--log"});
        ASSERT_TRUE(m_companion->waitForLine("signed-on")) << m_companion->log();

        const std::string host = m_configServer->host();
        m_config = std::make_unique<ProgramConfig>(
            std::vector<std::shared_ptr<ServerInfo>>{}, ServerListController::InternetTab,
            [&](platform::Defaults& defaults, ServerManager& store) {
                using rendezvous::JingleManager;
                defaults.setObject(QLatin1String(JingleManager::kConfigurationHostKey),
                                   QString::fromStdString(host));
                defaults.setObject(QLatin1String(JingleManager::kCAFileKey),
                                   QString::fromStdString(trust));
                defaults.setObject(QLatin1String(JingleManager::kLocalAddressKey),
                                   QStringLiteral("127.0.0.1"));
                store.chatAccount().setJingleUsername(QString::fromLatin1(kAccount));
                store.chatAccount().setJinglePassword(platform::Secret(Prosody::kPassword));
                // Saved by an earlier sign-in.
                store.chatAccount().setSignedInPassword(QString::fromLatin1(kAccount),
                                                        platform::Secret(Prosody::kPassword));
                store.chatAccount().setJingleSavePassword(true);
            });
        startProgram(*m_config);
        // The form is filled from the saved account: "Sign In", at the right of the title bar.
        ASSERT_TRUE(m_screen.click(kScreenWidth - 50, 22));
        ASSERT_TRUE(m_companion->waitForLine(" available")) << m_companion->log() << programLog();
        // The program's full JID, with its resource.
        const std::string log = m_companion->log();
        const auto at = log.find(kProgramPresence);
        ASSERT_NE(std::string::npos, at) << log;
        const auto from = at + std::string("presence ").size();
        m_programJid = log.substr(from, log.find(' ', from) - from);
    }

    void openRendezvousSession() {
        m_xrdp = std::make_unique<XrdpPeer>();
        ASSERT_GT(m_xrdp->port(), 0);
        signIn(m_xrdp->port());
        // The computer is listed once its answer has come: a tap on its row, the list's first,
        // asks the companion for a session. A tap before it is listed, or while the sign-in's
        // status still covers the list, does nothing.
        ASSERT_TRUE(waitFor([&] {
            m_screen.click(kScreenWidth / 2, kFirstRowY);
            return m_companion->waitForLine("session-initiate", 3s);
        })) << programLog() << m_companion->log();
        waitForXrdpsLoginScreen();
    }

    // xrdp has drawn its login screen for the program: the session is up.
    void waitForXrdpsLoginScreen() {
        ASSERT_TRUE(waitFor([&] {
            return m_xrdp->log().find(kLoginScreenDrawn) != std::string::npos ||
                   !m_program.isRunning();
        })) << m_xrdp->log()
            << programLog() << (m_companion ? m_companion->log() : std::string());
        ASSERT_TRUE(m_program.isRunning()) << programLog();
    }

    void quit() {
        switch (way()) {
            case Way::WindowClosed:
                ASSERT_TRUE(m_screen.close(m_window));
                break;
            case Way::Sigterm:
                ASSERT_EQ(0, ::kill(m_program.pid(), SIGTERM));
                break;
        }
    }

    static constexpr int kScreenWidth = 480;
    // Below the title bar and the All/Online bar, 44 points each; a row is 44 high.
    static constexpr int kFirstRowY = 88 + 22;
    static inline const std::string kProgramPresence =
        "presence " + std::string(kAccount) + "/rdp_";
    static constexpr const char* kLoginScreenDrawn = "login_mode is 1";

    XDisplay m_screen;
    TempDir m_runtime;
    ChildProcess m_program;
    std::string m_window;
    std::unique_ptr<ProgramConfig> m_config;
    std::unique_ptr<XrdpPeer> m_xrdp;
    std::unique_ptr<Sshd> m_sshd;
    std::unique_ptr<LoopbackPeer> m_silentServer;
    std::unique_ptr<Prosody> m_prosody;
    TempDir m_run;
    std::unique_ptr<HttpsConfigPeer> m_configServer;
    std::unique_ptr<CompanionPeer> m_companion;
    std::string m_programJid;
};

TEST_P(ProgramQuit, EndsInOrderWithStatusZero) {
    quit();
    const auto asked = std::chrono::steady_clock::now();
    const int status = m_program.waitForExit(kQuitBound);
    const std::string log = programLog();
    ASSERT_EQ(0, status) << "within "
                         << std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - asked)
                                .count()
                         << " ms\n"
                         << log;
    for (const char* report : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:"})
        EXPECT_EQ(std::string::npos, log.find(report)) << log;
    if (situation() != Situation::SilentSshServer) {
        EXPECT_EQ(std::string::npos, log.find("did not end in time")) << log;
    }

    if (m_sshd) {
        EXPECT_TRUE(waitFor(
            [&] {
                return m_sshd->log().find("Received disconnect from 127.0.0.1") !=
                       std::string::npos;
            },
            10s))
            << m_sshd->log();
    }
    if (m_companion) {
        EXPECT_TRUE(m_companion->waitForLine("presence " + m_programJid + " unavailable", 10s))
            << m_companion->log();
        // The stream's end came before the connection's (a killed program leaves prosody an
        // "unexpected eof").
        EXPECT_TRUE(waitFor(
            [&] {
                return m_prosody->log().find("c2s stream for " + m_programJid +
                                             " closed: session closed") != std::string::npos;
            },
            10s))
            << m_prosody->log();
    }
    if (situation() == Situation::RendezvousSession) {
        EXPECT_NE(std::string::npos, m_companion->log().find("session-terminate"))
            << m_companion->log();
    }
}

std::string nameOf(const ::testing::TestParamInfo<std::tuple<Situation, Way>>& info) {
    static const char* const kSituations[] = {"XrdpSession", "SshSession", "RendezvousSession",
                                              "SignedIn", "SilentSshServer"};
    static const char* const kWays[] = {"WindowClosed", "Sigterm"};
    return std::string(kSituations[static_cast<int>(std::get<0>(info.param))]) + "_" +
           kWays[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    SituationsAndWays, ProgramQuit,
    ::testing::Combine(::testing::Values(Situation::XrdpSession, Situation::SshSession,
                                         Situation::RendezvousSession, Situation::SignedIn,
                                         Situation::SilentSshServer),
                       ::testing::Values(Way::WindowClosed, Way::Sigterm)),
    nameOf);

}  // namespace
}  // namespace pellam::test
