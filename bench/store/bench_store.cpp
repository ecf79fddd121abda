// The server store on a large defaults file: what one "Save Server" costs with 3,000 computers
// (6 MB), and what loading a file of 50 MB and saving it once cost in time and memory. A "Save
// Server" is what the settings screen does in one turn of the main loop: it files the new record,
// then saves it again as it goes; the writes of the file are counted by the file system's
// notifications.
//
// No other implementation runs beside it: the numbers are printed as they are ("writes per save",
// milliseconds, and the peak resident memory over the file's size).
#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/store/ServerManager.h"
#include "platform/storage/Defaults.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/system/NotificationCenter.h"

namespace {

using pellam::ServerInfo;
using pellam::ServerManager;

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "bench_store";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

std::string folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/pellam-bench-store-XXXXXX";
        return std::string(::mkdtemp(pattern));
    }();
    return path;
}

// A file of count manual computers in the form the store writes: every key, a pinned key, and a
// startup path of pathLength characters (about 2 kB a computer and what its path adds).
std::string makeFile(int count, int pathLength) {
    const std::string file = folder() + "/defaults-" + std::to_string(count) + ".json";
    ::unlink(file.c_str());
    pellam::platform::Defaults defaults(QString::fromStdString(file));
    defaults.setObject(QStringLiteral("lastSavedVersion"), 200);
    defaults.setDictionary(QStringLiteral("manualServerList"), count, [&](qsizetype i) {
        ServerInfo s;
        s.setName(QStringLiteral("pc%1").arg(100000 + i));
        s.setAddress(QStringLiteral("10.0.%1.%2").arg(i / 256).arg(i % 256));
        s.setOldPublicKey(QByteArray(270, 'k'));
        s.setRdpStartupAppPath(QString(pathLength, QLatin1Char('p')));
        return std::pair(QStringLiteral("manualServer%1").arg(i), QVariant(s.serverToDictionary()));
    });
    defaults.synchronize();
    return file;
}

long fileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return static_cast<long>(in.tellg());
}

int writesOf(int fd) {
    int writes = 0;
    alignas(inotify_event) char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            writes += e->len > 0 && std::string(e->name).rfind("defaults-", 0) == 0 &&
                      std::string(e->name).find(".json.") == std::string::npos;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    return writes;
}

void SaveServer(benchmark::State& state) {
    app();
    const int count = static_cast<int>(state.range(0));
    const std::string file = makeFile(count, 0);
    pellam::platform::Defaults defaults(QString::fromStdString(file));
    pellam::platform::MemorySecretStore secrets;
    pellam::platform::NotificationCenter center;
    ServerManager store(defaults, secrets, center);
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ::inotify_add_watch(watch, folder().c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    int saves = 0;
    int writes = 0;
    for (auto _ : state) {
        auto added = std::make_shared<ServerInfo>();
        added->setName(QStringLiteral("new%1").arg(saves++));
        added->setAddress(QStringLiteral("new.lan"));
        store.saveServer(added);            // "Save Server"
        store.saveServer(added);            // the screen, as it goes, writes its record back
        QCoreApplication::processEvents();  // the end of the turn
        writes += writesOf(watch);
    }
    ::close(watch);
    state.counters["writes_per_save"] = static_cast<double>(writes) / saves;
    state.counters["file_MB"] = static_cast<double>(fileSize(file)) / 1e6;
    std::printf("save %d computers: %.2f writes per save\n", count,
                static_cast<double>(writes) / saves);
}
BENCHMARK(SaveServer)->Arg(3000)->Unit(benchmark::kMillisecond)->Iterations(20);

// Processor seconds of this thread: the machine may be shared.
double threadSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Loading a large file, then one Save Server on it.
void Large(benchmark::State& state) {
    app();
    const int count = static_cast<int>(state.range(0));
    const std::string file = makeFile(count, 0);
    const double size = static_cast<double>(fileSize(file)) / 1e6;
    for (auto _ : state) {
        double start = threadSeconds();
        pellam::platform::Defaults defaults(QString::fromStdString(file));
        pellam::platform::MemorySecretStore secrets;
        pellam::platform::NotificationCenter center;
        ServerManager store(defaults, secrets, center);
        const double load = threadSeconds() - start;
        rusage loaded{};
        ::getrusage(RUSAGE_SELF, &loaded);
        start = threadSeconds();
        auto added = std::make_shared<ServerInfo>();
        added->setName(QStringLiteral("new"));
        added->setAddress(QStringLiteral("new.lan"));
        store.saveServer(added);
        store.saveServer(added);
        QCoreApplication::processEvents();
        const double save = threadSeconds() - start;
        rusage saved{};
        ::getrusage(RUSAGE_SELF, &saved);
        state.counters["load_s"] = load;
        state.counters["save_s"] = save;
        state.counters["peak_RSS_load_MB"] = static_cast<double>(loaded.ru_maxrss) / 1e3;
        state.counters["peak_RSS_save_MB"] = static_cast<double>(saved.ru_maxrss) / 1e3;
        std::printf(
            "%d computers (%.0f MB): load %.1f s (processor), peak %.0f MB; save %.1f s, peak %.0f "
            "MB\n",
            count, size, load, static_cast<double>(loaded.ru_maxrss) / 1e3, save,
            static_cast<double>(saved.ru_maxrss) / 1e3);
    }
    state.counters["file_MB"] = size;
}
// Run alone (--benchmark_filter=Large) for the peaks to be its own.
BENCHMARK(Large)->Arg(23000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
