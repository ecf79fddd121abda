// What a busy desktop session costs each client: CPU per megabyte received, and wake-ups.
//
// One xrdp desktop session (tests/peers/xrdp-desktop.sh: sesman, Xvnc, standard RDP security at
// crypt level high, bulk compression, bitmap updates only) runs a workload: a 640 x 480 image
// animation at 10 frames a second, or an xterm that redraws a page of text 10 times a second. The
// clients sign in to that same session in turn, in an order that turns from round to round:
// - ours: the program on a private X display of 1024 x 768, where it shows the remote screen 1:1;
// - rdesktop 1.9 (-a 15 -z -b -g 1024x768) on the same display;
// - ours on a phone: the program on a 720 x 1440 display at scale 2 (QT_SCALE_FACTOR), at the fit
//   zoom it opens with (0.87: each remote pixel on about 1.74 device pixels, interpolated);
// - ours on the same phone at 1:1: zoomed to 1 with Ctrl and the wheel (xdotool) once the session
//   shows, so that each remote pixel takes one point, 2 x 2 device pixels. The zoom is read off
//   the screen (the picture drawn with each pixel twice across) before the warm-up and again after
//   the window, which counts only when both show it;
// - for information, xfreerdp (Debian's freerdp2-x11), the client most Linux users pick, which
//   cannot use standard RDP security with xrdp: over TLS (/sec:tls /bpp:16) with a second xrdp
//   that negotiates, in a session of its own that runs the same workload.
// Each client gets a 5 s warm-up after it has connected and is then measured for 20 s:
// - CPU: utime + stime (and its children's) from /proc/PID/stat;
// - bytes: bytes_received of its connection to xrdp, from the socket's tcp_info (ss);
// - wake-ups: voluntary context switches, summed over /proc/PID/task/*/status.
//
// Prints, per workload, each client's median ms of CPU per MB, MB/s and switches per second, what
// each thread (by name) took in the last window, and:
//   ratio session_cpu_per_mb_<workload> <rdesktop's CPU per MB over ours>
//   ratio session_switches_<workload> <rdesktop's switches per second over ours>
//   ratio session_cpu_per_mb_<workload>/phone_fit_vs_phone_1to1 <the phone at 1:1 over the
//     phone at the fit zoom>
//   ratio session_cpu_per_mb_<workload>/phone_fit_vs_desktop_1to1 <ours at 1:1 on the desktop
//     display at scale 1 over the phone at the fit zoom> (for information: 3 times the device
//     pixels to make and paint)
//   ratio session_cpu_per_mb_<workload>/xfreerdp <xfreerdp's CPU per MB over ours>
// each the median of the rounds' ratios: the windows of one round follow each other, so that a
// machine shared with other work disturbs both sides of a ratio alike. Above 1, ours (or the fit
// zoom) costs less; phone_fit_vs_phone_1to1 at 0.91 or more means the fit zoom costs at most 1.1
// times the phone's 1:1.
//
// Runs as root (the test user's sessions, ss -p). PELLAM_BENCH_ROUNDS sets the rounds (3).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <sys/types.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/ProgramConfig.h"
#include "shell/tabs/ServerListController.h"
#include "support/PairedRounds.h"
#include "support/ScreenFile.h"
#include "support/TestSupport.h"
#include "support/XDisplay.h"
#include "support/XrdpDesktopPeer.h"

namespace {

using namespace pellam;
using pellam::bench::median;
using pellam::test::ScreenFile;
using test::XrdpDesktopPeer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr auto kWarmUp = 5s;
constexpr auto kWindow = 20s;
constexpr auto kConnectBound = 60s;

// ---------------------------------------------------------------------------------------------
// What a process has used so far

struct ThreadUse {
    std::string name;
    double cpuSeconds = 0;
    long switches = 0;
};

struct Usage {
    double cpuSeconds = 0;                     // the process's, with its children's
    long switches = 0;                         // voluntary, summed over its threads
    std::map<std::string, ThreadUse> threads;  // by thread id
};

// utime + stime (+ cutime + cstime with children) in seconds from a stat file; 0 when unreadable.
double cpuSecondsOf(const std::string& statPath, bool withChildren) {
    const std::string stat = test::readTextFile(statPath);
    const auto close = stat.rfind(')');  // the command name may hold spaces and parentheses
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> f;  // f[0] is field 3 of proc(5), the state
    for (std::string v; fields >> v;) f.push_back(v);
    if (f.size() < 15)
        return 0;
    double ticks = std::stod(f[11]) + std::stod(f[12]);
    if (withChildren)
        ticks += std::stod(f[13]) + std::stod(f[14]);
    return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long voluntarySwitchesOf(const std::string& statusPath) {
    std::istringstream lines(test::readTextFile(statusPath));
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
            return std::stol(line.substr(line.find(':') + 1));
    return 0;
}

Usage usageOf(pid_t pid) {
    Usage u;
    const std::string proc = "/proc/" + std::to_string(pid);
    u.cpuSeconds = cpuSecondsOf(proc + "/stat", true);
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(proc + "/task", error)) {
        const std::string dir = task.path().string();
        ThreadUse t;
        t.name = test::readTextFile(dir + "/comm");
        while (!t.name.empty() && t.name.back() == '\n') t.name.pop_back();
        t.cpuSeconds = cpuSecondsOf(dir + "/stat", false);
        t.switches = voluntarySwitchesOf(dir + "/status");
        u.switches += t.switches;
        u.threads[task.path().filename().string()] = t;
    }
    return u;
}

// Bytes received so far on pid's established connections to 127.0.0.1:port, from their
// tcp_info; none while it has none.
std::optional<long long> receivedBytes(pid_t pid, int port) {
    std::string out;
    if (test::runCommand(
            {"ss", "-tinHp", "state", "established", "dport", "=", ":" + std::to_string(port)},
            &out, 10s) != 0)
        return std::nullopt;
    // A socket's line names its owners ("pid=N,"); the lines of its tcp_info follow, indented.
    const std::string owner = "pid=" + std::to_string(pid) + ",";
    std::optional<long long> total;
    bool owned = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            owned = line.find(owner) != std::string::npos;
            continue;
        }
        const auto at = line.find("bytes_received:");
        if (owned && at != std::string::npos)
            total = total.value_or(0) + std::stoll(line.substr(at + 15));
    }
    return total;
}

bool anyConnectionTo(int port) {
    std::string out;
    test::runCommand(
        {"ss", "-tnH", "state", "established", "dport", "=", ":" + std::to_string(port)}, &out,
        10s);
    return out.find_first_not_of(" \n") != std::string::npos;
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds bound) {
    const auto deadline = Clock::now() + bound;
    while (!done()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100ms);  // polling /proc and ss: the peers send no events
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The clients and the workloads

enum Client { kOurs, kRdesktop, kOursPhoneFit, kOursPhoneOneToOne, kXfreerdp, kClients };
const char* const kClientNames[kClients] = {"ours", "rdesktop", "ours on a phone (scale 2, fit)",
                                            "ours on a phone (scale 2, 1:1)",
                                            "xfreerdp (TLS, 16 bits)"};

struct ClientRig {
    std::vector<std::string> argv;  // through env, with its display
    int port = 0;                   // of the xrdp it signs in to
    // Brings the client's screen where the window measures it, before its warm-up, and tells
    // afterwards whether it stayed there; none for a client that opens there.
    std::function<bool()> prepare, stayed;
};

// One window of one client.
struct Window {
    double cpuSeconds = 0;
    double megabytes = 0;
    double seconds = 0;
    long switches = 0;
    std::vector<ThreadUse> threads;  // what each thread name took in the window

    double msPerMegabyte() const { return cpuSeconds * 1e3 / megabytes; }
    double switchesPerSecond() const { return static_cast<double>(switches) / seconds; }
    double megabytesPerSecond() const { return megabytes / seconds; }
};

// A client signed in to xrdp for as long as this lives: started, and waited for until its
// connection stands; at the end stopped by process id, and waited for until xrdp has let it go, so
// that the next client finds the session free.
class SignedInClient {
public:
    SignedInClient(const ClientRig& rig, const std::string& log) : m_port(rig.port) {
        m_connected = m_process.start(rig.argv, log) &&
                      waitUntil(
                          [&] {
                              return receivedBytes(m_process.pid(), m_port).has_value() ||
                                     !m_process.isRunning();
                          },
                          kConnectBound) &&
                      m_process.isRunning();
    }
    ~SignedInClient() {
        m_process.stop();
        waitUntil([&] { return !anyConnectionTo(m_port); }, kConnectBound);
    }
    SignedInClient(const SignedInClient&) = delete;
    SignedInClient& operator=(const SignedInClient&) = delete;

    bool connected() const { return m_connected; }
    pid_t pid() const { return m_process.pid(); }
    bool isRunning() const { return m_process.isRunning(); }

private:
    int m_port;
    test::ChildProcess m_process;
    bool m_connected = false;
};

// What each thread name took between two looks at a process, most CPU first.
std::vector<ThreadUse> threadsBetween(const Usage& before, const Usage& after) {
    std::map<std::string, ThreadUse> byName;
    for (const auto& [tid, t] : after.threads) {
        ThreadUse& sum = byName[t.name];
        sum.name = t.name;
        const auto was = before.threads.find(tid);
        const bool old = was != before.threads.end();
        sum.cpuSeconds += t.cpuSeconds - (old ? was->second.cpuSeconds : 0);
        sum.switches += t.switches - (old ? was->second.switches : 0);
    }
    std::vector<ThreadUse> threads;
    for (auto& [name, t] : byName) threads.push_back(t);
    std::sort(threads.begin(), threads.end(),
              [](const ThreadUse& a, const ThreadUse& b) { return a.cpuSeconds > b.cpuSeconds; });
    return threads;
}

// Signs the client in, lets it warm up and measures one window; none when it did not connect or
// lost its connection.
std::optional<Window> measure(const ClientRig& rig, const std::string& log) {
    const SignedInClient client(rig, log);
    if (!client.connected() || (rig.prepare && !rig.prepare()))
        return std::nullopt;
    std::this_thread::sleep_for(kWarmUp);
    const Usage before = usageOf(client.pid());
    const auto bytesBefore = receivedBytes(client.pid(), rig.port);
    const auto start = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const Usage after = usageOf(client.pid());
    const auto bytesAfter = receivedBytes(client.pid(), rig.port);
    if (!bytesBefore || !bytesAfter || *bytesAfter <= *bytesBefore || !client.isRunning() ||
        (rig.stayed && !rig.stayed()))
        return std::nullopt;
    Window w;
    w.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    w.cpuSeconds = after.cpuSeconds - before.cpuSeconds;
    w.megabytes = static_cast<double>(*bytesAfter - *bytesBefore) / 1e6;
    w.switches = after.switches - before.switches;
    w.threads = threadsBetween(before, after);
    return w;
}

// A workload in a session: X clients of the session's display, stopped by process id.
class Workload {
public:
    enum Kind { kAnimation, kText };

    // Makes the animation's frames and the text's script once, in `dir`.
    static bool prepare(const test::TempDir& dir) {
        // Ten frames of one smooth, photograph-like picture, each rolled further: every frame
        // differs from the last all over.
        std::vector<std::string> convert{"convert", "-size",          "640x480", "-seed",
                                         "1",       "plasma:fractal", "-blur",   "0x1",
                                         "-write",  "mpr:base",       "+delete"};
        for (int i = 0; i < 10; ++i)
            convert.insert(convert.end(),
                           {"(", "mpr:base", "-roll",
                            "+" + std::to_string(64 * i) + "+" + std::to_string(48 * i), ")"});
        convert.push_back(dir.file("frames.miff"));
        std::string out;
        if (test::runCommand(convert, &out, 120s) != 0) {
            std::fprintf(stderr, "convert failed: %s\n", out.c_str());
            return false;
        }
        // Forty lines of text, each a different sentence at every redraw.
        std::ofstream(dir.file("text.sh")) << R"(i=0
while :; do
  printf '\033[H'
  j=0
  while [ $j -lt 40 ]; do
    case $(( (i + j) % 5 )) in
    0) s='The quick brown fox jumps over the lazy dog while the cat watches from the wall.' ;;
    1) s='Pack my box with five dozen liquor jugs, then carry it up the hill to the house.' ;;
    2) s='How vexingly quick daft zebras jump across the frozen lake on a cold winter day.' ;;
    3) s='Sphinx of black quartz, judge my vow; the jury waits in silence for the answer.' ;;
    4) s='Two driven jocks help fax my big quiz before the bell rings at the end of class.' ;;
    esac
    printf '%5d %s\n' $((i + j)) "$s"
    j=$((j + 1))
  done
  i=$((i + 1))
  sleep 0.1
done
)";
        return true;
    }

    Workload(Kind kind, const std::string& display, const test::TempDir& dir) {
        std::vector<std::string> argv{"env", "DISPLAY=" + display, XrdpDesktopPeer::kXAuthority};
        if (kind == kAnimation)
            argv.insert(argv.end(), {"animate", "-geometry", "+0+0", "-delay", "10", "-loop", "0",
                                     dir.file("frames.miff")});
        else
            argv.insert(argv.end(),
                        {"xterm", "-geometry", "100x42+0+0", "-e", "sh", dir.file("text.sh")});
        m_process.start(argv, dir.file("workload.log"));
    }

private:
    test::ChildProcess m_process;
};

const char* const kWorkloadNames[] = {"animation", "text"};

// ---------------------------------------------------------------------------------------------
// The phone at 1:1

// Whether the middle half of the screen shows a picture drawn with each pixel twice across, as
// the program draws the remote screen at a zoom of 1 on a display at scale 2: of the two ways to
// pair neighbouring columns, one finds the picture's detail and the other (each pixel's own two
// columns) next to none. At another zoom both find about as much; a screen without detail, none.
bool showsPixelsTwiceAcross(const ScreenFile& screen) {
    constexpr long kDetail = 1000;  // differing pairs
    constexpr long kShare = 50;     // at most one in this many of them the other way
    if (!screen.readable())
        return false;
    long differing[2] = {0, 0};  // pairs that start on an even column, on an odd one
    for (uint32_t y = screen.height() / 4; y < screen.height() * 3 / 4; ++y)
        for (uint32_t x = 0; x + 1 < screen.width(); ++x)
            differing[x % 2] += screen.pixel(x, y) != screen.pixel(x + 1, y);
    const long fewer = std::min(differing[0], differing[1]);
    const long more = std::max(differing[0], differing[1]);
    return more >= kDetail && fewer * kShare <= more;
}

// Zooms the program's view on the phone to 1:1 as a person at a desk does, with Ctrl and the
// wheel (0.1 a notch) over the middle of the view, and waits until the screen shows it. Five
// notches in take the fit zoom it opens with (0.87 here), or 1, out of every dead zone; four back
// out end 0.1 above where they began, in the dead zone around 1, which snaps the zoom to 1. Tried
// again while the screen does not show 1:1 (the program shows no session yet); false when it
// never does.
bool zoomToOneToOne(const test::XDisplay& phone, const ScreenFile& screen) {
    const auto deadline = Clock::now() + kConnectBound;
    while (Clock::now() < deadline) {
        phone.run({"xdotool", "mousemove", "360", "720", "keydown", "ctrl", "click", "--repeat",
                   "5", "--delay", "20", "4", "click", "--repeat", "4", "--delay", "20", "5",
                   "keyup", "ctrl"});
        if (waitUntil([&] { return showsPixelsTwiceAcross(screen); }, 3s))
            return true;
    }
    std::fprintf(stderr, "the phone's view did not come to show 1:1\n");
    return false;
}

// Whether the phone's view still shows 1:1 after its window, the screen looked at for a moment.
bool stillOneToOne(const ScreenFile& screen) {
    if (waitUntil([&] { return showsPixelsTwiceAcross(screen); }, 5s))
        return true;
    std::fprintf(stderr, "the phone's view no longer shows 1:1\n");
    return false;
}

// ---------------------------------------------------------------------------------------------
// Rounds

struct Results {
    std::vector<Window> windows[kClients];
    // Per round, each client's figure over ours in the same round.
    std::vector<double> cpuRatio[kClients];
    std::vector<double> switchRatio[kClients];
    // Per round, the phone at 1:1's CPU per MB over the phone at the fit zoom's.
    std::vector<double> phoneFitRatio;
};

void runRound(int round, const ClientRig (&rigs)[kClients], const std::string& log,
              Results& results) {
    std::optional<Window> got[kClients];
    for (int k = 0; k < kClients; ++k) {
        const int client = (round + k) % kClients;
        got[client] = measure(rigs[client], log);
        if (got[client])
            results.windows[client].push_back(*got[client]);
    }
    if (got[kOursPhoneFit] && got[kOursPhoneOneToOne])
        results.phoneFitRatio.push_back(got[kOursPhoneOneToOne]->msPerMegabyte() /
                                        got[kOursPhoneFit]->msPerMegabyte());
    if (!got[kOurs])
        return;
    for (int client = 0; client < kClients; ++client) {
        if (client == kOurs || !got[client])
            continue;
        results.cpuRatio[client].push_back(got[client]->msPerMegabyte() /
                                           got[kOurs]->msPerMegabyte());
        results.switchRatio[client].push_back(got[client]->switchesPerSecond() /
                                              got[kOurs]->switchesPerSecond());
    }
}

double medianOf(const std::vector<Window>& windows, double (Window::*figure)() const) {
    std::vector<double> values;
    for (const Window& w : windows) values.push_back((w.*figure)());
    return median(values);
}

void report(const char* workload, const Results& r) {
    for (int client = 0; client < kClients; ++client) {
        const auto& w = r.windows[client];
        if (w.empty()) {
            std::printf("%s: %s: no window measured\n", workload, kClientNames[client]);
            continue;
        }
        std::printf("%s: %s: %.1f ms CPU per MB, %.2f MB/s, %.0f switches/s (%zu windows)\n",
                    workload, kClientNames[client], medianOf(w, &Window::msPerMegabyte),
                    medianOf(w, &Window::megabytesPerSecond),
                    medianOf(w, &Window::switchesPerSecond), w.size());
        for (const ThreadUse& t : w.back().threads)
            std::printf("  thread %-18s %6.1f ms CPU/s %6.0f switches/s\n", t.name.c_str(),
                        t.cpuSeconds * 1e3 / w.back().seconds,
                        static_cast<double>(t.switches) / w.back().seconds);
    }
}

void printRatios(const char* workload, const Results& r) {
    // Each ratio reads above 1 when ours costs less.
    const auto inverse = [](std::vector<double> v) {
        for (double& x : v) x = 1 / x;
        return v;
    };
    if (!r.cpuRatio[kRdesktop].empty()) {
        std::printf("ratio session_cpu_per_mb_%s %.2f\n", workload, median(r.cpuRatio[kRdesktop]));
        std::printf("ratio session_switches_%s %.2f\n", workload, median(r.switchRatio[kRdesktop]));
    }
    if (!r.phoneFitRatio.empty())
        std::printf("ratio session_cpu_per_mb_%s/phone_fit_vs_phone_1to1 %.2f\n", workload,
                    median(r.phoneFitRatio));
    if (!r.cpuRatio[kOursPhoneFit].empty())
        std::printf("ratio session_cpu_per_mb_%s/phone_fit_vs_desktop_1to1 %.2f\n", workload,
                    median(inverse(r.cpuRatio[kOursPhoneFit])));
    if (!r.cpuRatio[kXfreerdp].empty())
        std::printf("ratio session_cpu_per_mb_%s/xfreerdp %.2f\n", workload,
                    median(r.cpuRatio[kXfreerdp]));
}

}  // namespace

int main(int argc, char** argv) {
    test::TempDir work;
    setenv("PELLAM_CONFIG_DIR", work.path().c_str(), 1);
    QCoreApplication app(argc, argv);
    if (!Workload::prepare(work))
        return 1;
    XrdpDesktopPeer xrdp;
    XrdpDesktopPeer tlsXrdp(XrdpDesktopPeer::Security::Negotiate);
    test::XDisplay desktop(1024, 768);
    test::XDisplay phone(720, 1440);
    const ScreenFile phoneScreen(phone.screenFile());
    if (xrdp.port() <= 0 || tlsXrdp.port() <= 0 || !desktop.running() || !phone.running() ||
        !phoneScreen.readable()) {
        std::fprintf(stderr, "xrdp or an X display did not start: %s%s\n",
                     desktop.startOutput().c_str(), phone.startOutput().c_str());
        return 1;
    }

    // The program's own configuration folder with the session's computer stored in it.
    auto computer =
        test::manualComputer(QStringLiteral("Bench"), QStringLiteral("127.0.0.1"), xrdp.port());
    computer->setScreenWidth(1024);
    computer->setScreenHeight(768);
    computer->setQuality(1);  // 15 bits
    computer->setUsername(QString::fromUtf8(XrdpDesktopPeer::kUser));
    computer->setPassword(platform::Secret(XrdpDesktopPeer::kPassword));
    computer->setIsRdpAudioOn(false);
    const test::ProgramConfig programConfig({computer}, ServerListController::ManualTab);
    test::TempDir home, runtime;
    const auto ours = [&](const test::XDisplay& display, std::vector<std::string> extra) {
        // No session bus: the program keeps its secrets in its configuration folder's file. Said
        // with "disabled:": unset, libdbus would start a bus for the X display (dbus-launch), whose
        // work would count in the windows.
        std::vector<std::string> argv{"env",
                                      "DBUS_SESSION_BUS_ADDRESS=disabled:",
                                      "DISPLAY=" + display.display(),
                                      "HOME=" + home.path(),
                                      "XDG_RUNTIME_DIR=" + runtime.path(),
                                      "QT_QPA_PLATFORM=xcb",
                                      "PELLAM_CONFIG_DIR=" + programConfig.path()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.insert(argv.end(), {PELLAM_PROGRAM, "pellam://127.0.0.1?name=Bench"});
        return argv;
    };
    const std::string user = XrdpDesktopPeer::kUser, password = XrdpDesktopPeer::kPassword;
    const ClientRig rigs[kClients] = {
        {ours(desktop, {}), xrdp.port()},
        {{"env", "DISPLAY=" + desktop.display(), "rdesktop", "-a", "15", "-z", "-b", "-g",
          "1024x768", "-u", user, "-p", password, "127.0.0.1:" + std::to_string(xrdp.port())},
         xrdp.port()},
        {ours(phone, {"QT_SCALE_FACTOR=2"}), xrdp.port()},
        {ours(phone, {"QT_SCALE_FACTOR=2"}), xrdp.port(),
         [&] { return zoomToOneToOne(phone, phoneScreen); },
         [&] { return stillOneToOne(phoneScreen); }},
        {{"env", "DISPLAY=" + desktop.display(), "xfreerdp",
          "/v:127.0.0.1:" + std::to_string(tlsXrdp.port()), "/sec:tls", "/cert:ignore", "/bpp:16",
          "/size:1024x768", "/u:" + user, "/p:" + password},
         tlsXrdp.port()},
    };
    const std::string log = work.file("clients.log");

    // The first sign-in to each xrdp starts its session; the workloads then run in them.
    const auto startSession = [&](Client client, const XrdpDesktopPeer& peer) {
        const SignedInClient first(rigs[client], log);
        waitUntil([&] { return !peer.sessionDisplay().empty(); }, kConnectBound);
        return peer.sessionDisplay();
    };
    const std::string display = startSession(kOurs, xrdp);
    const std::string tlsDisplay = startSession(kXfreerdp, tlsXrdp);
    if (display.empty() || tlsDisplay.empty()) {
        std::fprintf(stderr, "no desktop session started: %s\n%s\n", xrdp.log().c_str(),
                     test::readTextFile(log).c_str());
        return 1;
    }

    Results results[2];
    for (int kind : {Workload::kAnimation, Workload::kText}) {
        benchmark::RegisterBenchmark(
            kWorkloadNames[kind],
            [&, kind](benchmark::State& state) {
                const Workload workload(static_cast<Workload::Kind>(kind), display, work);
                const Workload tlsWorkload(static_cast<Workload::Kind>(kind), tlsDisplay, work);
                int round = 0;
                for (auto _ : state) runRound(round++, rigs, log, results[kind]);
                const Results& r = results[kind];
                state.counters["ours ms/MB"] = medianOf(r.windows[kOurs], &Window::msPerMegabyte);
                state.counters["rdesktop ms/MB"] =
                    medianOf(r.windows[kRdesktop], &Window::msPerMegabyte);
            })
            ->Iterations(pellam::bench::roundsPerCase(kRounds))
            ->Unit(benchmark::kSecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("load average at the end: %s", test::readTextFile("/proc/loadavg").c_str());
    // Only the workloads that ran (--benchmark_filter may leave some out).
    std::vector<int> ran;
    for (int kind : {Workload::kAnimation, Workload::kText})
        if (!results[kind].windows[kOurs].empty() || !results[kind].windows[kRdesktop].empty())
            ran.push_back(kind);
    bool complete = !ran.empty();
    for (int kind : ran) {
        report(kWorkloadNames[kind], results[kind]);
        complete = complete && !results[kind].cpuRatio[kRdesktop].empty();
    }
    for (int kind : ran) printRatios(kWorkloadNames[kind], results[kind]);
    return complete ? 0 : 1;
}
