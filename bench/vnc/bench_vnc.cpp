// Decoding speed of our Remote Framebuffer reader and of libvncclient, side by side, on the same
// streams recorded from libvncserver (one full 1024 x 768 update per encoding). Every decoder reads
// the stream from a local socket fed by a writer thread, as it would read a server. Prints
// MB/s and Mpixel/s per case, then one "ratio <case> <ours over libvncclient>" line per case.
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include "LibVncServerPeer.h"
#include "RfbTestClient.h"
#include "VncTestHost.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/TightReader.h"
#include "vnc/ZlibReader.h"
#include "vnc/ZrleReader.h"

namespace {

using namespace pellam;
using namespace pellam::test;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

struct Recording {
    std::vector<uint8_t> bytes;
    _rfbServerInitMsg sim;
    // The recording holds the start of the server's zlib streams, so every replay needs readers
    // whose streams start afresh, as libvncclient gets a new client for each decode.
    bool startsStreams = false;
};

std::map<std::string, Recording> g_recordings;
std::map<std::string, double> g_seconds;  // "<case>/<decoder>" -> seconds per decode

bool record(const std::string& name, int32_t encoding, int port) {
    RfbTestClient client;
    std::string error;
    if (!client.connect(port, std::nullopt, &error) || !client.setPixelFormat(format32()) ||
        !client.setEncodings({encoding}) || !client.requestFullUpdate(false))
        return false;
    VncTestHost host;
    host.fb = std::make_unique<FrameBuffer>("bench", client.serverInit());
    FrameBufferUpdater updater(&host);
    host.top = &updater;
    RecordingSocketStream stream(client.fd());
    if (!pumpUntil(updater, stream, [&] { return host.updatesFinished >= 1; }))
        return false;
    const bool zlibBased =
        encoding == rfbEncodingZlib || encoding == rfbEncodingZRLE || encoding == rfbEncodingTight;
    g_recordings[name] = {stream.recording(), client.serverInit(), zlibBased};
    return true;
}

// Writes the recording into one end of a socket pair while the decoder reads the other.
class Feeder {
public:
    explicit Feeder(const std::vector<uint8_t>& bytes) {
        ::socketpair(AF_UNIX, SOCK_STREAM, 0, m_fds);
        m_writer = std::thread([this, &bytes] {
            std::size_t off = 0;
            while (off < bytes.size()) {
                const ssize_t n =
                    ::send(m_fds[1], bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                off += static_cast<std::size_t>(n);
            }
            ::shutdown(m_fds[1], SHUT_WR);
        });
    }
    ~Feeder() {
        ::shutdown(m_fds[0], SHUT_RDWR);
        m_writer.join();
        ::close(m_fds[0]);
        ::close(m_fds[1]);
    }
    int readEnd() const { return m_fds[0]; }

private:
    int m_fds[2];
    std::thread m_writer;
};

enum class Path { Stream, HandedOver };

// The updater runs on from one decode to the next, as it would through a session's updates.
// Stream: the consumer reads the socket itself, no further than the unit it waits for (the
// direct TCP path). HandedOver: the socket is read in 64 KiB chunks that are handed to the
// consumer (the tunnel path), which isolates the decoders from the per-unit reads.
void decodeOurs(const Recording& rec, VncTestHost& host, FrameBufferUpdater& updater, Path path) {
    Feeder feeder(rec.bytes);
    host.updatesFinished = 0;
    if (path == Path::Stream) {
        RecordingSocketStream stream(feeder.readEnd(), RecordingSocketStream::Keep::Nothing);
        pumpUntil(updater, stream, [&] { return host.updatesFinished >= 1; });
        return;
    }
    static std::vector<uint8_t> chunk(65536);
    while (host.updatesFinished < 1) {
        const ssize_t n = ::recv(feeder.readEnd(), chunk.data(), chunk.size(), 0);
        if (n <= 0)
            break;
        updater.receiveData({chunk.data(), static_cast<std::size_t>(n)});
    }
}

enum class Decoder { Ours, OursStream, LibVncClient };

const char* suffix(Decoder d) {
    return d == Decoder::Ours         ? "/ours"
           : d == Decoder::OursStream ? "/ours-stream"
                                      : "/libvncclient";
}

void run(benchmark::State& state, const std::string& name, Decoder decoder) {
    const Recording& rec = g_recordings.at(name);
    VncTestHost host;
    host.fb = std::make_unique<FrameBuffer>("bench", rec.sim);
    auto updater = std::make_unique<FrameBufferUpdater>(&host);
    host.top = updater.get();
    const auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        if (rec.startsStreams && runs > 0) {
            updater = std::make_unique<FrameBufferUpdater>(&host);
            host.top = updater.get();
        }
        if (decoder != Decoder::LibVncClient)
            decodeOurs(rec, host, *updater,
                       decoder == Decoder::Ours ? Path::HandedOver : Path::Stream);
        else
            benchmark::DoNotOptimize(
                decodeWithLibVncClient(rec.bytes, kWidth, kHeight, rec.sim.format));
        ++runs;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_seconds[name + suffix(decoder)] = seconds / static_cast<double>(runs);
    state.SetBytesProcessed(runs * static_cast<int64_t>(rec.bytes.size()));
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(runs) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

int main(int argc, char** argv) {
    LibVncServerPeer peer;
    if (!peer.start(kWidth, kHeight)) {
        std::fprintf(stderr, "libvncserver did not start\n");
        return 1;
    }
    const std::pair<const char*, int32_t> kCases[] = {
        {"Raw", rfbEncodingRaw},   {"RRE", rfbEncodingRRE},   {"Hextile", rfbEncodingHextile},
        {"Zlib", rfbEncodingZlib}, {"ZRLE", rfbEncodingZRLE}, {"Tight", rfbEncodingTight}};
    for (const auto& [name, encoding] : kCases) {
        if (!record(name, encoding, peer.port())) {
            std::fprintf(stderr, "recording %s failed\n", name);
            return 1;
        }
        const std::string n = name;
        for (Decoder d : {Decoder::Ours, Decoder::OursStream, Decoder::LibVncClient})
            benchmark::RegisterBenchmark((n + suffix(d)).c_str(), [n, d](benchmark::State& s) {
                run(s, n, d);
            })->Unit(benchmark::kMillisecond);
    }
    peer.stop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const auto& [name, encoding] : kCases) {
        const std::string n = name;
        const double reference = g_seconds[n + "/libvncclient"];
        if (reference > 0 && g_seconds[n + "/ours"] > 0)
            std::printf("ratio %s %.3f\n", name, reference / g_seconds[n + "/ours"]);
        if (reference > 0 && g_seconds[n + "/ours-stream"] > 0)
            std::printf("ratio %s-stream %.3f\n", name, reference / g_seconds[n + "/ours-stream"]);
    }
    return 0;
}
