// The server store on a large defaults file: what one "Save Server" costs with 3,000 computers
// (5 MB), and what loading a file of 50 MB costs in time and memory. A "Save Server" is what the
// settings screen does in one turn of the main loop: it files the new record, then saves it again
// as it goes; the writes of the file are counted by the file system's notifications.
//
// No other implementation runs beside it: the numbers are printed as they are ("writes per save",
// milliseconds, and the peak resident memory over the file's size).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>

#include "core/store/ServerManager.h"
#include "platform/Defaults.h"
#include "platform/MemorySecretStore.h"
#include "platform/NotificationCenter.h"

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

// A file of count manual computers with a pinned key and startup paths of pathLength characters.
// Written back by the store with every key, each weighs about 2 kB and what its path adds.
std::string makeFile(int count, int pathLength) {
    const std::string file = folder() + "/defaults-" + std::to_string(count) + ".json";
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "{\"lastSavedVersion\": 200, \"manualServerList\": {";
    for (int i = 0; i < count; ++i) {
        out << (i ? ",\n" : "") << "\"manualServer" << i << "\": {\"name\": \"pc" << 100000 + i
            << "\", \"address\": \"10.0." << i / 256 << "." << i % 256
            << "\", \"port\": 3389, \"serverType\": 0, \"controlsEnabled\": true, "
               "\"oldPublicKey\": {\"$bytes\": \""
            << std::string(360, 'A') << "\"}, \"encodingsArray\": [6, 16, 5, 2, -239, 1, -208, 0], "
            << "\"rdpStartupAppPath\": \"" << std::string(static_cast<std::size_t>(pathLength), 'p')
            << "\"}";
    }
    out << "}}";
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

void Load(benchmark::State& state) {
    app();
    const int count = static_cast<int>(state.range(0));
    const std::string file = makeFile(count, 1600);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) {
        pellam::platform::Defaults defaults(QString::fromStdString(file));
        pellam::platform::MemorySecretStore secrets;
        pellam::platform::NotificationCenter center;
        ServerManager store(defaults, secrets, center);
        benchmark::DoNotOptimize(store.manualServerList().size());
    }
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const double size = static_cast<double>(fileSize(file)) / 1e6;
    state.counters["file_MB"] = size;
    state.counters["peak_RSS_MB"] = static_cast<double>(after.ru_maxrss) / 1e3;
    std::printf("load %d computers (%.0f MB): peak resident %.0f MB\n", count, size,
                static_cast<double>(after.ru_maxrss) / 1e3);
}
// Run alone (--benchmark_filter=Load) for the peak to be the load's own.
BENCHMARK(Load)->Arg(24000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
