// Connect to first screen update against a real xrdp (tests/peers/xrdp.sh), for the program's
// session path (the session controller, its connect thread, the TCP connection, the consumer and
// the RDP core) and for rdesktop (Debian's, run under a private Xvfb), in the same run.
//
// How the moment is taken, the same way for both clients: each connects to xrdp through a small
// relay on 127.0.0.1 that forwards every byte unchanged. The relay's clock starts when the client's
// connection is accepted and stops when the server's first slow-path update that draws (a bitmap
// or an orders update on the I/O channel) has arrived from xrdp, before it is passed on: the moment
// the client has its first screen update in hand, whatever it then does with it. To read the update
// type on the wire, xrdp runs at crypt_level low (standard RDP security, only the client's
// traffic encrypted) and without bulk compression; both clients negotiate the same 15-bit 1024 x
// 768 session. Rounds alternate the clients; each ends its client by process id (rdesktop) or by
// closing the session (ours).
//
// Prints each client's median, then "ratio first_frame <rdesktop's median over ours>".
//
// Process start to the first picture: the program itself, started with a launch URL to a computer
// stored in a private configuration folder, and rdesktop, each on the same private X display
// (480 x 854, tests/peers/xdisplay.sh) and asking xrdp (at its usual settings) for the same
// desktop size and depth. The clock starts before the client's process is made and stops when
// xrdp's login screen shows on the X screen, read from the screen file the display's server keeps,
// the same way for both. The program reveals the remote screen with a 0.75 s fade, which the
// session view's design asks for; its time is also given net of the fade. Prints both medians and
// "ratio first_picture <rdesktop's median over ours net of the fade>".
//
// Beside them, a floor: a bare window of the program's toolkit that only paints itself in the login
// screen's colour (bare_window.cpp), timed the same way. No program on that toolkit shows anything
// sooner; "ratio first_picture/bare_window <its median over ours net of the fade>" says how close
// ours comes to it, and "ratio bare_window/rdesktop" what rdesktop takes next to it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/ProgramConfig.h"
#include "platform/storage/MemorySecretStore.h"
#include "screen/session/VNCView.h"
#include "session_test_rig.h"
#include "shell/tabs/ServerListController.h"
#include "support/PairedRounds.h"
#include "support/ScreenFile.h"
#include "support/TestSupport.h"
#include "support/XDisplay.h"
#include "support/XrdpPeer.h"

namespace {

using namespace pellam;
using pellam::bench::median;
using pellam::test::ScreenFile;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 5;
constexpr auto kBound = std::chrono::seconds(30);
// The background of xrdp's login screen, at its usual settings.
constexpr uint32_t kLoginScreenRgb = 0x009CB5;

uint16_t u16be(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint16_t u16le(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

// Finds the first drawing update in the server's slow-path stream, one TPKT at a time.
class UpdateSpotter {
public:
    // Takes the server's next bytes; true once a drawing update has been among them.
    bool feed(const uint8_t* bytes, std::size_t n) {
        if (m_found || m_lost)
            return m_found;
        m_pending.insert(m_pending.end(), bytes, bytes + n);
        while (m_pending.size() >= 4 && !m_found) {
            if (m_pending[0] != 3) {
                m_lost = true;  // not a TPKT: no framing to follow
                break;
            }
            const std::size_t length = u16be(&m_pending[2]);
            if (length < 4) {
                m_lost = true;
                break;
            }
            if (m_pending.size() < length)
                break;
            m_found = isDrawingUpdate(m_pending.data(), length);
            m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<long>(length));
        }
        return m_found;
    }

private:
    // TPKT, X.224 data, MCS Send Data Indication on the I/O channel, the basic security header
    // (unencrypted at crypt level low), the share control header of a data PDU, the share data
    // header of an update, and its type: 0 orders, 1 bitmap.
    static bool isDrawingUpdate(const uint8_t* t, std::size_t n) {
        constexpr uint16_t kIoChannel = 1003;
        std::size_t p = 7;
        if (n < p + 8 || t[4] != 0x02 || t[5] != 0xF0 || t[p] != 0x68)
            return false;
        const uint16_t channel = u16be(t + p + 3);
        p += 6;
        p += (t[p] & 0x80) ? 2 : 1;
        if (channel != kIoChannel || n < p + 4 + 6 + 12 + 2)
            return false;
        if (u16le(t + p) & 0x0008)
            return false;  // encrypted: unreadable here
        p += 4;
        if ((u16le(t + p + 2) & 0x0F) != 7)
            return false;  // not a data PDU
        p += 6;
        const uint8_t pduType2 = t[p + 8], compressedType = t[p + 9];
        p += 12;
        if (pduType2 != 2)
            return false;  // not an update
        if (compressedType & 0x20)
            return true;  // compressed: the type is not readable, but it is an update
        const uint16_t updateType = u16le(t + p);
        return updateType == 0 || updateType == 1;
    }

    std::vector<uint8_t> m_pending;
    bool m_found = false;
    bool m_lost = false;
};

// Relays one client connection to xrdp and times its first drawing update.
class TimingRelay {
public:
    explicit TimingRelay(int serverPort) : m_serverPort(serverPort) {
        m_listener = test::listenOnLoopback(1, &m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~TimingRelay() {
        m_stop = true;
        m_thread.join();
        ::close(m_listener);
    }
    int port() const { return m_port; }
    bool done() const { return m_seconds.load() >= 0; }
    // Seconds from the client's connection to its first drawing update; none yet.
    std::optional<double> seconds() const {
        const double s = m_seconds.load();
        return s >= 0 ? std::optional<double>(s) : std::nullopt;
    }

private:
    bool waitReadable(int fd) {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }
    static bool sendAll(int fd, const uint8_t* data, std::size_t n) {
        while (n > 0) {
            const ssize_t k = ::send(fd, data, n, MSG_NOSIGNAL);
            if (k <= 0)
                return false;
            data += k;
            n -= static_cast<std::size_t>(k);
        }
        return true;
    }
    void run() {
        if (!waitReadable(m_listener))
            return;
        const int client = ::accept(m_listener, nullptr, nullptr);
        const auto accepted = Clock::now();
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(m_serverPort));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (client >= 0 && ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            UpdateSpotter spotter;
            uint8_t buffer[65536];
            while (!m_stop) {
                pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(p, 2, 20) <= 0)
                    continue;
                if (p[0].revents) {
                    const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
                    if (n <= 0 || !sendAll(server, buffer, static_cast<std::size_t>(n)))
                        break;
                }
                if (p[1].revents) {
                    const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
                    if (n <= 0)
                        break;
                    if (!done() && spotter.feed(buffer, static_cast<std::size_t>(n)))
                        m_seconds = std::chrono::duration<double>(Clock::now() - accepted).count();
                    if (!sendAll(client, buffer, static_cast<std::size_t>(n)))
                        break;
                }
            }
        }
        if (client >= 0)
            ::close(client);
        ::close(server);
    }

    int m_serverPort;
    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<double> m_seconds{-1};
    std::thread m_thread;
};

bool runLoopUntil(const std::function<bool()>& done) {
    return platform::runLoopUntil(done, platform::Millis(5), kBound);
}

// One session through the program's session path, closed once the relay has its time.
std::optional<double> oursOnce(int xrdpPort) {
    TimingRelay relay(xrdpPort);
    test::SessionRig rig;
    auto record = test::SessionRig::record(relay.port(), 1);
    record->setScreenWidth(1024);
    record->setScreenHeight(768);
    rig.controller->connectToServer(record);
    const bool timed = runLoopUntil([&] { return relay.done(); });
    rig.controller->hideScreenView();
    runLoopUntil([&] { return rig.controller->runningSessionCount() == 0; });
    return timed ? relay.seconds() : std::nullopt;
}

// One rdesktop session on the private display, stopped by process id once timed.
std::optional<double> rdesktopOnce(int xrdpPort, const std::string& display,
                                   const std::string& log) {
    TimingRelay relay(xrdpPort);
    test::ChildProcess rdesktop;
    if (!rdesktop.start({"rdesktop", "-g", "1024x768", "-a", "15", "-u", "rdptest",
                         "127.0.0.1:" + std::to_string(relay.port())},
                        log, {"DISPLAY=" + display}))
        return std::nullopt;
    const auto deadline = Clock::now() + kBound;
    while (!relay.done() && rdesktop.isRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling the relay's clock
    rdesktop.stop();
    return relay.seconds();
}

// Whether xrdp's login screen shows: a good part of the screen has the exact colour of its
// background. The tolerance takes the 15- and 16-bit forms of that colour; a picture still fading
// in from black is darker than that until its last few milliseconds.
bool showsLoginScreen(const ScreenFile& screen) {
    constexpr double kLoginScreenShare = 0.2;
    if (!screen.readable())
        return false;
    const auto near = [](uint32_t value, uint32_t wanted) {
        return value + 4 >= wanted && value <= wanted + 4;
    };
    long matching = 0, sampled = 0;
    for (uint32_t y = 0; y < screen.height(); y += 4) {
        for (uint32_t x = 0; x < screen.width(); x += 4, ++sampled) {
            const uint32_t pixel = screen.pixel(x, y);
            matching += near(pixel >> 16 & 0xFF, kLoginScreenRgb >> 16 & 0xFF) &&
                        near(pixel >> 8 & 0xFF, kLoginScreenRgb >> 8 & 0xFF) &&
                        near(pixel & 0xFF, kLoginScreenRgb & 0xFF);
        }
    }
    return sampled > 0 &&
           static_cast<double>(matching) / static_cast<double>(sampled) >= kLoginScreenShare;
}

// What both clients ask xrdp for: the stored computer's own desktop and depth.
constexpr int kDesktopWidth = 800;
constexpr int kDesktopHeight = 600;
constexpr int kQuality15Bit = 1;

// Seconds from making the client's process to xrdp's login screen on the screen; the client is
// stopped by process id afterwards. Both clients start through env, with the same environment.
std::optional<double> pictureOnce(std::vector<std::string> argv, const ScreenFile& screen,
                                  const std::string& log) {
    // The previous round's picture leaves with its client; wait until it has gone.
    const auto cleared = Clock::now() + kBound;
    while (showsLoginScreen(screen) && Clock::now() < cleared)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const auto start = Clock::now();
    test::ChildProcess client;
    if (!client.start(argv, log))
        return std::nullopt;
    const auto deadline = start + kBound;
    bool shown = false;
    while (!(shown = showsLoginScreen(screen)) && client.isRunning() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));  // polling the screen
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    client.stop();
    return shown ? std::optional<double>(seconds) : std::nullopt;
}

std::vector<double> g_ours, g_rdesktop;

void runRounds(benchmark::State& state, int xrdpPort, const std::string& display,
               const std::string& log) {
    for (auto _ : state) {
        const bool oursFirst = g_ours.size() % 2 == 0;
        for (int k = 0; k < 2; ++k) {
            if ((k == 0) == oursFirst) {
                if (auto s = oursOnce(xrdpPort))
                    g_ours.push_back(*s);
            } else if (auto s = rdesktopOnce(xrdpPort, display, log)) {
                g_rdesktop.push_back(*s);
            }
        }
    }
    state.counters["ours ms"] = median(g_ours) * 1e3;
    state.counters["rdesktop ms"] = median(g_rdesktop) * 1e3;
}

// The clients of the first picture: the program, rdesktop and the bare window.
enum PictureClient { kOurs, kRdesktop, kBareWindow, kPictureClients };

struct PictureRig {
    std::vector<std::string> argv[kPictureClients];
    const ScreenFile& screen;
    std::string log;
};

std::vector<double> g_picture[kPictureClients];

void runPictureRounds(benchmark::State& state, const PictureRig& rig) {
    int round = 0;
    for (auto _ : state) {
        // Each round starts with the next client, so none is always the first after a pause.
        for (int k = 0; k < kPictureClients; ++k) {
            const int client = (round + k) % kPictureClients;
            if (auto s = pictureOnce(rig.argv[client], rig.screen, rig.log))
                g_picture[client].push_back(*s);
        }
        ++round;
    }
    state.counters["ours ms"] = median(g_picture[kOurs]) * 1e3;
    state.counters["rdesktop ms"] = median(g_picture[kRdesktop]) * 1e3;
    state.counters["bare window ms"] = median(g_picture[kBareWindow]) * 1e3;
}

}  // namespace

int main(int argc, char** argv) {
    test::TempDir config;
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    QCoreApplication app(argc, argv);
    platform::SecretStore::setShared(std::make_unique<platform::MemorySecretStore>());
    test::XrdpPeer xrdp(false, test::XrdpPeer::Crypt::Low);
    if (xrdp.port() <= 0) {
        std::fprintf(stderr, "xrdp did not start\n");
        return 1;
    }
    // A private X display for rdesktop, on a number no other display uses. It does not reset
    // between rounds: a reset drops the next round's connection when that comes in before the
    // last round's close is read.
    const int number = 100 + static_cast<int>(::getpid() % 800);
    const std::string display = ":" + std::to_string(number);
    test::ChildProcess xvfb;
    if (!xvfb.start(
            {"Xvfb", display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset"},
            config.file("xvfb.log"))) {
        std::fprintf(stderr, "Xvfb did not start\n");
        return 1;
    }
    const std::string log = config.file("rdesktop.log");
    benchmark::RegisterBenchmark("first_frame", [&](benchmark::State& s) {
        runRounds(s, xrdp.port(), display, log);
    })->Iterations(pellam::bench::roundsPerCase(kRounds));

    // The first picture: xrdp at its usual settings, a phone-sized display, and the program's own
    // configuration folder with the computer stored in it.
    test::XrdpPeer pictureXrdp;
    test::XDisplay phone(480, 854);
    if (pictureXrdp.port() <= 0 || !phone.running()) {
        std::fprintf(stderr, "xrdp or the X display did not start: %s\n",
                     phone.startOutput().c_str());
        return 1;
    }
    ScreenFile screen(phone.screenFile());
    if (!screen.readable()) {
        std::fprintf(stderr, "the X screen file cannot be read\n");
        return 1;
    }
    auto computer = test::manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"),
                                         pictureXrdp.port());
    computer->setScreenWidth(kDesktopWidth);
    computer->setScreenHeight(kDesktopHeight);
    computer->setQuality(kQuality15Bit);
    const test::ProgramConfig programConfig({computer}, ServerListController::ManualTab);
    test::TempDir home, runtime;
    // No session bus: the program keeps its secrets in its configuration folder's file.
    const std::vector<std::string> environment{"env",
                                               "-u",
                                               "DBUS_SESSION_BUS_ADDRESS",
                                               "DISPLAY=" + phone.display(),
                                               "HOME=" + home.path(),
                                               "XDG_RUNTIME_DIR=" + runtime.path()};
    char loginScreenColour[7];
    std::snprintf(loginScreenColour, sizeof loginScreenColour, "%06X", kLoginScreenRgb);
    PictureRig pictureRig{
        {environment, environment, environment}, screen, config.file("picture.log")};
    auto& clients = pictureRig.argv;
    clients[kOurs].insert(clients[kOurs].end(),
                          {"QT_QPA_PLATFORM=xcb", "PELLAM_CONFIG_DIR=" + programConfig.path(),
                           PELLAM_PROGRAM, "pellam://127.0.0.1?name=Bench"});
    clients[kRdesktop].insert(
        clients[kRdesktop].end(),
        {"rdesktop", "-g", std::to_string(kDesktopWidth) + "x" + std::to_string(kDesktopHeight),
         "-a", "15", "-u", "rdptest", "127.0.0.1:" + std::to_string(pictureXrdp.port())});
    clients[kBareWindow].insert(clients[kBareWindow].end(),
                                {"QT_QPA_PLATFORM=xcb", BARE_WINDOW, loginScreenColour});
    benchmark::RegisterBenchmark("first_picture", [&](benchmark::State& s) {
        runPictureRounds(s, pictureRig);
    })->Iterations(pellam::bench::roundsPerCase(kRounds));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf(
        "first frame: ours %zu sessions, median %.1f ms; rdesktop %zu sessions, median %.1f ms\n",
        g_ours.size(), median(g_ours) * 1e3, g_rdesktop.size(), median(g_rdesktop) * 1e3);
    const double reveal = VNCView::kRevealMs / 1e3;
    const double ours = median(g_picture[kOurs]), oursNet = ours - reveal;
    const double rdesktop = median(g_picture[kRdesktop]), bare = median(g_picture[kBareWindow]);
    std::printf(
        "first picture: ours %zu starts, median %.1f ms, net of the %.0f ms reveal %.1f ms; "
        "rdesktop %zu starts, median %.1f ms; bare window %zu starts, median %.1f ms\n",
        g_picture[kOurs].size(), ours * 1e3, reveal * 1e3, oursNet * 1e3,
        g_picture[kRdesktop].size(), rdesktop * 1e3, g_picture[kBareWindow].size(), bare * 1e3);
    if (g_ours.empty() || g_rdesktop.empty() ||
        std::any_of(std::begin(g_picture), std::end(g_picture),
                    [](const auto& v) { return v.empty(); }))
        return 1;
    std::printf("ratio first_frame %.2f\n", median(g_rdesktop) / median(g_ours));
    std::printf("ratio first_picture %.2f\n", rdesktop / oursNet);
    std::printf("ratio first_picture/bare_window %.2f\n", bare / oursNet);
    std::printf("ratio bare_window/rdesktop %.2f\n", rdesktop / bare);
    return 0;
}
