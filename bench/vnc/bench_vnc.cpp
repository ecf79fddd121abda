// Decoding speed of our Remote Framebuffer reader and of libvncclient, side by side, on the same
// streams recorded from libvncserver (one full 1024 x 768 update per encoding). Both sides read
// the stream from a local socket fed by a writer thread, as they would read a server, and decode
// into the same 32-bit pixel format; each side keeps its reader from one decode to the next (or,
// for the zlib encodings, whose recordings start the server's zlib streams, makes a new one per
// decode), and every case checks that both produced the same colours. Ours runs two ways:
// "-stream", where the consumer reads the socket itself (the direct TCP path), and the plain case,
// where the socket is read in chunks of the SSH tunnel's buffer size (128 KiB) handed to the
// consumer (the tunnel path).
//
// Each case runs rounds of one decode per side. Prints each side's MB/s, then per case
// "ratio <case> <libvncclient's time over ours>", the median of the rounds' ratios of wall-clock
// time, and "ratio <case>/cpu <...>" of the process's processor time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include "LibVncServerPeer.h"
#include "RfbTestClient.h"
#include "VncTestHost.h"
#include "support/PairedRounds.h"
#include "vnc/FrameBufferUpdater.h"
#include "vnc/TightReader.h"
#include "vnc/ZlibReader.h"
#include "vnc/ZrleReader.h"

namespace {

using namespace pellam;
using namespace pellam::test;
using pellam::bench::median;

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

double cpuNow() {
    timespec t;
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The time of one decode: of the wall clock, and of the whole process's processor time (reader,
// writer and kernel), which a loaded machine disturbs less.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

template <typename Decode>
Timing timed(Decode&& decode) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = cpuNow();
    decode();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            cpuNow() - cpuStart};
}

// Our reader, its updater running on from one decode to the next as through a session's updates.
class OursSide {
public:
    enum class Path {
        Stream,      // the consumer reads the socket itself: the direct TCP path
        HandedOver,  // the socket is read in chunks handed to the consumer: the tunnel path
    };
    OursSide(const Recording& rec, Path path) : m_rec(rec), m_path(path) {
        m_host.fb = std::make_unique<FrameBuffer>("bench", rec.sim);
        renew();
    }
    void decode() {
        if (m_rec.startsStreams && m_decodes > 0)
            renew();
        ++m_decodes;
        Feeder feeder(m_rec.bytes);
        m_host.updatesFinished = 0;
        if (m_path == Path::Stream) {
            RecordingSocketStream stream(feeder.readEnd(), RecordingSocketStream::Keep::Nothing);
            pumpUntil(*m_updater, stream, [&] { return m_host.updatesFinished >= 1; });
            return;
        }
        while (m_host.updatesFinished < 1) {
            const ssize_t n = ::recv(feeder.readEnd(), m_chunk.data(), m_chunk.size(), 0);
            if (n <= 0)
                break;
            m_updater->receiveData({m_chunk.data(), static_cast<std::size_t>(n)});
        }
    }
    std::vector<uint8_t> picture() const {
        return {m_host.fb->buffer().begin(), m_host.fb->buffer().end()};
    }

private:
    void renew() {
        m_updater = std::make_unique<FrameBufferUpdater>(&m_host);
        m_host.top = m_updater.get();
    }

    const Recording& m_rec;
    Path m_path;
    VncTestHost m_host;
    std::unique_ptr<FrameBufferUpdater> m_updater;
    // As large as the SSH tunnel's buffer (SSHTunnel::kTunnelBufferSize), whose reads the
    // connect thread is handed.
    std::vector<uint8_t> m_chunk = std::vector<uint8_t>(128 * 1024);
    int m_decodes = 0;
};

// libvncclient, keeping its client and frame buffer from one decode to the next as ours does.
class ReferenceSide {
public:
    explicit ReferenceSide(const Recording& rec)
        : m_rec(rec),
          m_format(referenceFormat(rec.sim.format)),
          m_pixels(std::size_t{kWidth} * kHeight * 4) {
        renew();
    }
    void decode() {
        if (m_rec.startsStreams && m_decodes > 0)
            renew();
        ++m_decodes;
        Feeder feeder(m_rec.referenceMessages);
        m_decoder->decodeFrom(feeder.readEnd());
    }
    const std::vector<uint8_t>& picture() const { return m_pixels; }

private:
    void renew() {
        m_decoder.reset();
        m_decoder = std::make_unique<ReferenceDecoder>(kWidth, kHeight, m_format, m_pixels.data());
    }

    const Recording& m_rec;
    ReferenceFormat m_format;
    std::vector<uint8_t> m_pixels;
    std::unique_ptr<ReferenceDecoder> m_decoder;
    int m_decodes = 0;
};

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

// "<case>", "<case>-stream", "<case>/cpu", "<case>-stream/cpu" -> libvncclient's time over ours
std::map<std::string, double> g_ratios;
std::vector<std::string> g_mismatches;

// Rounds of one decode by each side, in an order that turns from round to round; each round gives
// a ratio per path, and the case's ratio is their median, so that a change of load hits both sides
// of a ratio alike.
void runCase(benchmark::State& state, const std::string& name) {
    const Recording& rec = g_recordings.at(name);
    OursSide handed(rec, OursSide::Path::HandedOver), stream(rec, OursSide::Path::Stream);
    ReferenceSide reference(rec);
    std::vector<double> wall[2], cpu[2];
    Timing total[3];
    int round = 0;
    for (auto _ : state) {
        Timing t[3];
        for (int k = 0; k < 3; ++k) {
            switch ((round + k) % 3) {
                case 0:
                    t[0] = timed([&] { handed.decode(); });
                    break;
                case 1:
                    t[1] = timed([&] { stream.decode(); });
                    break;
                default:
                    t[2] = timed([&] { reference.decode(); });
                    break;
            }
        }
        for (int side = 0; side < 2; ++side) {
            wall[side].push_back(t[2].wall / t[side].wall);
            cpu[side].push_back(t[2].cpu / t[side].cpu);
        }
        for (int side = 0; side < 3; ++side) {
            total[side].wall += t[side].wall;
            total[side].cpu += t[side].cpu;
        }
        ++round;
    }
    g_ratios[name] = median(wall[0]);
    g_ratios[name + "-stream"] = median(wall[1]);
    g_ratios[name + "/cpu"] = median(cpu[0]);
    g_ratios[name + "-stream/cpu"] = median(cpu[1]);
    for (const auto& [side, picture] :
         {std::pair{"ours", handed.picture()}, std::pair{"ours-stream", stream.picture()}})
        if (!sameColours(picture, reference.picture(), rec.sim.format))
            g_mismatches.push_back(name + "/" + side);
    const double mb = static_cast<double>(rec.bytes.size()) * round / 1e6;
    state.counters["ours MB/s"] = mb / total[0].wall;
    state.counters["ours-stream MB/s"] = mb / total[1].wall;
    state.counters["libvncclient MB/s"] = mb / total[2].wall;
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
        benchmark::RegisterBenchmark(n.c_str(), [n](benchmark::State& s) { runCase(s, n); })
            ->Iterations(pellam::bench::roundsPerCase(40))
            ->Unit(benchmark::kMillisecond);
    }
    peer.stop();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    for (const std::string& side : g_mismatches)
        std::printf("MISMATCH %s: ours and libvncclient decoded different pictures\n",
                    side.c_str());
    for (const auto& [name, encoding] : kCases)
        for (const char* path : {"", "-stream", "/cpu", "-stream/cpu"}) {
            const auto it = g_ratios.find(name + std::string(path));
            if (it != g_ratios.end())
                std::printf("ratio %s %.3f\n", it->first.c_str(), it->second);
        }
    const int status = g_mismatches.empty() ? 0 : 1;
    return status;
}
