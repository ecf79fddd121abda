// Tap to xrdp's login picture through a rendezvous tunnel, beside the direct connection to the
// same xrdp, in the trial of the README as written: prosody, coturn as the STUN server, the HTTPS
// configuration service, xrdp and the test companion on 127.0.0.1, the companion and the program
// each gathering on every interface, on a machine with an interface whose STUN queries go
// unanswered. That machine is made for the run: a network namespace with loopback and a veth pair
// (both ends inside), one end with an address from which nothing reaches the STUN server; the
// program re-runs itself inside it (root only), and every peer starts there.
//
// The program's side is its session path in this process: the rendezvous manager signs in and
// lists the companion's computer, and the session controller connects to it, through a tunnel or,
// for the direct side, to xrdp's own port. The clock starts at the tap (the controller's
// connectToServer) and stops when xrdp's login screen is in the session's frame buffer, the same
// way for both. Rounds alternate the two sides. Prints each side's median, then
// "ratio tunnel/direct <tunnel's median over the direct one's>".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/MemorySecretStore.h"
#include "rdp/session_test_rig.h"
#include "rdp/xrdp_login_screen.h"
#include "rendezvous/JingleClient.h"
#include "rendezvous/JingleManager.h"
#include "rendezvous/companion_peer.h"
#include "rendezvous/coturn_test_peer.h"
#include "rendezvous/https_config_peer.h"
#include "rendezvous/prosody_test_peer.h"
#include "rendezvous/trust_file.h"
#include "support/PairedRounds.h"
#include "support/TestSupport.h"
#include "support/XrdpPeer.h"

namespace {

using namespace pellam;
using pellam::bench::median;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 7;
constexpr auto kBound = std::chrono::seconds(30);
constexpr const char* kAccount = "alice@xmpp.test";
constexpr const char* kComputer = "alice@xmpp.test/srv_rdp_office";
// Set in the environment of the run inside the namespace.
constexpr const char* kInsideVariable = "PELLAM_BENCH_TUNNEL_NETNS";
// The interface whose STUN queries go unanswered, and its address.
constexpr const char* kDeadInterface = "stunless0";
constexpr const char* kDeadAddress = "10.199.77.1";

bool runLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = kBound) {
    return platform::runLoopUntil(done, platform::Millis(2), bound);
}

bool run(const std::vector<std::string>& argv) {
    std::string output;
    if (test::runCommand(argv, &output) == 0)
        return true;
    std::string line;
    for (const std::string& word : argv) line += word + " ";
    std::fprintf(stderr, "%sfailed: %s\n", line.c_str(), output.c_str());
    return false;
}

// Makes the namespace, runs this program inside it and removes it again; the exit status of the
// run inside.
int runInNamespace(char** argv) {
    if (geteuid() != 0) {
        std::fprintf(stderr, "network namespaces need root\n");
        return 1;
    }
    const std::string ns = "pellam-bench-" + std::to_string(getpid());
    const std::string address = std::string(kDeadAddress) + "/24";
    // The interface's UDP to the STUN server's address (127.0.0.1) is dropped on arrival, so that
    // the sender learns nothing: its queries go unanswered, as from a mobile link that is down or
    // a VPN that leads nowhere.
    const bool made = run({"ip", "netns", "add", ns}) &&
                      run({"ip", "-n", ns, "link", "set", "lo", "up"}) &&
                      run({"ip", "-n", ns, "link", "add", kDeadInterface, "type", "veth", "peer",
                           "name", "stunless1"}) &&
                      run({"ip", "-n", ns, "addr", "add", address, "dev", kDeadInterface}) &&
                      run({"ip", "-n", ns, "link", "set", "stunless1", "up"}) &&
                      run({"ip", "-n", ns, "link", "set", kDeadInterface, "up"}) &&
                      run({"ip", "netns", "exec", ns, "iptables", "-A", "INPUT", "-p", "udp", "-s",
                           kDeadAddress, "-d", "127.0.0.1", "-j", "DROP"});
    int status = 1;
    if (made) {
        const std::string marker = std::string(kInsideVariable) + "=" + ns;
        const std::string self = "/proc/" + std::to_string(getpid()) + "/exe";
        std::vector<std::string> inner{"ip", "netns", "exec", ns, "env", marker, self};
        for (char** arg = argv + 1; *arg; ++arg) inner.emplace_back(*arg);
        test::TempDir log;
        test::ChildProcess child;
        if (child.start(inner, log.file("output")))
            status = child.waitForExit(std::chrono::minutes(30));
        std::fputs(test::readTextFile(log.file("output")).c_str(), stdout);
    }
    run({"ip", "netns", "del", ns});
    return status;
}

// The trial's peers and the program's signed-in rendezvous manager.
class Trial {
public:
    Trial() : m_prosody("good", std::to_string(m_coturn.port()) + " " + test::Coturn::kSecret) {}

    bool start() {
        if (!m_coturn.isRunning() || !m_prosody.isRunning() || m_xrdp.port() <= 0) {
            std::fprintf(stderr, "coturn, prosody or xrdp did not start\n");
            return false;
        }
        m_config = std::make_unique<test::HttpsConfigPeer>(
            m_run, "serve",
            "xmpp=127.0.0.1:" + std::to_string(m_prosody.port()) +
                "\nstun=127.0.0.1:" + std::to_string(m_coturn.port()) + "\n");
        if (!m_config->isRunning()) {
            std::fprintf(stderr, "the configuration service did not start\n");
            return false;
        }
        test::writeTrustFile(m_run.file("trust.pem"), {m_prosody.caFile(), m_config->caFile()});
        // The README's companion: no restriction of its candidates.
        m_companion = std::make_unique<test::CompanionPeer>(
            kAccount, test::Prosody::kPassword, "srv_rdp_office",
            std::vector<std::string>{"--config-host", m_config->host(), "--ca-file",
                                     m_run.file("trust.pem"), "--name", "Office", "--port",
                                     std::to_string(m_xrdp.port()), "--tunnel-target",
                                     "127.0.0.1:" + std::to_string(m_xrdp.port())});
        if (!m_companion->waitForLine("signed-on")) {
            std::fprintf(stderr, "the companion did not sign in: %s\n", m_companion->log().c_str());
            return false;
        }
        // The README's defaults.json: the configuration host and the CA file, nothing more.
        platform::Defaults& defaults = platform::Defaults::standard();
        defaults.setObject(QLatin1String(rendezvous::JingleManager::kConfigurationHostKey),
                           QString::fromStdString(m_config->host()));
        defaults.setObject(QLatin1String(rendezvous::JingleManager::kCAFileKey),
                           QString::fromStdString(m_run.file("trust.pem")));
        m_jm =
            std::make_unique<rendezvous::JingleManager>(ServerManager::sharedManager(), defaults);
        m_jm->setJingleUsername(QString::fromLatin1(kAccount));
        m_jm->setJinglePassword(platform::Secret(test::Prosody::kPassword));
        m_jm->loginout();
        m_rig.controller->setRendezvousService(m_jm.get());
        runLoopUntil([&] {
            for (const auto& s : ServerManager::sharedManager().jingleServerList())
                if (s->xmppJid() == QLatin1String(kComputer) && s->isOnline())
                    m_tunneled = s;
            return m_tunneled != nullptr;
        });
        if (!m_tunneled) {
            std::fprintf(stderr, "the computer was not listed\n");
            return false;
        }
        m_direct = test::SessionRig::record(m_xrdp.port(), 1);
        for (const auto& record : {m_tunneled, m_direct}) {
            record->setScreenWidth(800);
            record->setScreenHeight(600);
        }
        return true;
    }
    ~Trial() {
        if (m_rig.controller)
            m_rig.controller->setRendezvousService(nullptr);
    }

    // Seconds from the tap to the login screen in the frame buffer; none when it did not show.
    std::optional<double> tapOnce(bool tunnel) {
        const std::shared_ptr<ServerInfo>& record = tunnel ? m_tunneled : m_direct;
        const auto tap = Clock::now();
        m_rig.controller->connectToServer(record);
        const bool shown = runLoopUntil([&] {
            const FrameBuffer* fb = m_rig.screens.frameBuffer();
            return (fb && test::showsLoginScreen(*fb)) || !m_rig.screens.alerts().empty();
        });
        const double seconds = std::chrono::duration<double>(Clock::now() - tap).count();
        const bool ok = shown && m_rig.screens.alerts().empty();
        if (!ok)
            std::fprintf(stderr, "no login screen: %s\n%s\n", m_rig.screens.joined().c_str(),
                         m_companion->log().c_str());
        m_rig.controller->hideScreenView();
        runLoopUntil([&] { return m_rig.controller->runningSessionCount() == 0; });
        return ok ? std::optional<double>(seconds) : std::nullopt;
    }

private:
    test::Coturn m_coturn;
    test::Prosody m_prosody;
    test::XrdpPeer m_xrdp;
    test::TempDir m_run;
    std::unique_ptr<test::HttpsConfigPeer> m_config;
    std::unique_ptr<test::CompanionPeer> m_companion;
    std::unique_ptr<rendezvous::JingleManager> m_jm;
    test::SessionRig m_rig;
    std::shared_ptr<ServerInfo> m_tunneled;
    std::shared_ptr<ServerInfo> m_direct;
};

std::vector<double> g_tunnel, g_direct;

void runRounds(benchmark::State& state, Trial& trial) {
    for (auto _ : state) {
        const bool tunnelFirst = g_tunnel.size() % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            const bool tunnel = (k == 0) == tunnelFirst;
            if (std::optional<double> s = trial.tapOnce(tunnel))
                (tunnel ? g_tunnel : g_direct).push_back(*s);
        }
    }
    state.counters["tunnel ms"] = median(g_tunnel) * 1e3;
    state.counters["direct ms"] = median(g_direct) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv(kInsideVariable))
        return runInNamespace(argv);
    test::TempDir config;
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    QCoreApplication app(argc, argv);
    platform::SecretStore::setShared(std::make_unique<platform::MemorySecretStore>());
    Trial trial;
    if (!trial.start())
        return 1;
    benchmark::RegisterBenchmark("tap_to_login_picture", [&](benchmark::State& s) {
        runRounds(s, trial);
    })->Iterations(pellam::bench::roundsPerCase(kRounds));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "tap to login picture: tunnel %zu taps, median %.1f ms (max %.1f ms); direct %zu "
        "taps, median %.1f ms\n",
        g_tunnel.size(), median(g_tunnel) * 1e3,
        g_tunnel.empty() ? 0.0 : *std::max_element(g_tunnel.begin(), g_tunnel.end()) * 1e3,
        g_direct.size(), median(g_direct) * 1e3);
    if (g_tunnel.empty() || g_direct.empty())
        return 1;
    std::printf("ratio tunnel/direct %.2f\n", median(g_tunnel) / median(g_direct));
    return 0;
}
