// Decoding speed of our Remote Framebuffer reader and of libvncclient, side by side, on the same
// streams recorded from libvncserver (one full 1024 x 768 update per encoding). Both sides read
// the stream from a local socket fed by a writer thread, as they would read a server, and decode
// into the same 32-bit pixel format; each side keeps its reader (or, for the zlib encodings, whose
// recordings start the server's zlib streams, makes a new one per decode), and every case checks
// that both produced the same colours. Ours runs two ways: "-stream", where the consumer reads the
// socket itself (the direct TCP path), and the plain case, where the socket is read in 64 KiB
// chunks that are handed to the consumer (the tunnel path). Prints MB/s and Mpixel/s per case,
// then one "ratio <case> <libvncclient's time over ours>" line per case.
#include <chrono>
#include <cstdio>
#include <cstring>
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
    std::vector<uint8_t> referenceMessages;  // what libvncclient reads of them
    _rfbServerInitMsg sim;
    // The recording holds the start of the server's zlib streams, so every replay needs readers
    // whose streams start afresh.
    bool startsStreams = false;
};

std::map<std::string, Recording> g_recordings;
std::map<std::string, double> g_seconds;                 // "<case><suffix>" -> seconds per decode
std::map<std::string, std::vector<uint8_t>> g_pictures;  // "<case><suffix>" -> the last picture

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
    g_recordings[name] = {stream.recording(), messagesForLibVncClient(stream.recording()),
                          client.serverInit(), zlibBased};
    return true;
}

// Writes the bytes into one end of a socket pair while the decoder reads the other.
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

enum class Decoder { Ours, OursStream, LibVncClient };

const char* suffix(Decoder d) {
    return d == Decoder::Ours         ? "/ours"
           : d == Decoder::OursStream ? "/ours-stream"
                                      : "/libvncclient";
}

void decodeOurs(const Recording& rec, VncTestHost& host, FrameBufferUpdater& updater,
                Decoder decoder) {
    Feeder feeder(rec.bytes);
    host.updatesFinished = 0;
    if (decoder == Decoder::OursStream) {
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

void setCounters(benchmark::State& state, const Recording& rec, int64_t runs) {
    state.SetBytesProcessed(runs * static_cast<int64_t>(rec.bytes.size()));
    state.counters["Mpixel/s"] = benchmark::Counter(
        static_cast<double>(runs) * kWidth * kHeight / 1e6, benchmark::Counter::kIsRate);
}

void runOurs(benchmark::State& state, const std::string& name, Decoder decoder) {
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
        decodeOurs(rec, host, *updater, decoder);
        ++runs;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_seconds[name + suffix(decoder)] = seconds / static_cast<double>(runs);
    g_pictures[name + suffix(decoder)].assign(host.fb->buffer().begin(), host.fb->buffer().end());
    setCounters(state, rec, runs);
}

void runReference(benchmark::State& state, const std::string& name) {
    const Recording& rec = g_recordings.at(name);
    std::vector<uint8_t> pixels(std::size_t{kWidth} * kHeight * 4);
    const ReferenceFormat format = referenceFormat(rec.sim.format);
    auto decoder = std::make_unique<ReferenceDecoder>(kWidth, kHeight, format, pixels.data());
    const auto start = std::chrono::steady_clock::now();
    int64_t runs = 0;
    for (auto _ : state) {
        if (rec.startsStreams && runs > 0)
            decoder = std::make_unique<ReferenceDecoder>(kWidth, kHeight, format, pixels.data());
        Feeder feeder(rec.referenceMessages);
        decoder->decodeFrom(feeder.readEnd());
        ++runs;
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    g_seconds[name + suffix(Decoder::LibVncClient)] = seconds / static_cast<double>(runs);
    g_pictures[name + suffix(Decoder::LibVncClient)] = pixels;
    setCounters(state, rec, runs);
}

// Whether two 32-bit pictures have the same colours: libvncclient leaves garbage in the unused
// byte of ZRLE's 3-byte pixels, so only the bits of the format's colour components count.
bool sameColours(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                 const _rfbPixelFormat& f) {
    if (a.size() != b.size() || a.size() % 4 != 0)
        return false;
    const uint32_t mask = uint32_t{f.redMax} << f.redShift | uint32_t{f.greenMax} << f.greenShift |
                          uint32_t{f.blueMax} << f.blueShift;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        uint32_t x, y;
        std::memcpy(&x, &a[i], 4);
        std::memcpy(&y, &b[i], 4);
        if ((x ^ y) & mask)
            return false;
    }
    return true;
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
        for (Decoder d : {Decoder::Ours, Decoder::OursStream})
            benchmark::RegisterBenchmark((n + suffix(d)).c_str(), [n, d](benchmark::State& s) {
                runOurs(s, n, d);
            })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((n + suffix(Decoder::LibVncClient)).c_str(),
                                     [n](benchmark::State& s) { runReference(s, n); })
            ->Unit(benchmark::kMillisecond);
    }
    peer.stop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    int status = 0;
    for (const auto& [name, encoding] : kCases) {
        const std::string n = name;
        const std::string reference = n + suffix(Decoder::LibVncClient);
        for (Decoder d : {Decoder::Ours, Decoder::OursStream}) {
            const std::string ours = n + suffix(d);
            if (!g_seconds.count(reference) || !g_seconds.count(ours))
                continue;  // filtered out
            if (!sameColours(g_pictures[ours], g_pictures[reference],
                             g_recordings.at(n).sim.format)) {
                std::printf("MISMATCH %s: ours and libvncclient decoded different pictures\n",
                            ours.c_str());
                status = 1;
                continue;
            }
            std::printf("ratio %s%s %.3f\n", name, d == Decoder::OursStream ? "-stream" : "",
                        g_seconds[reference] / g_seconds[ours]);
        }
    }
    return status;
}
