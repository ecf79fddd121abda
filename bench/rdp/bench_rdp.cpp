// Decoding speed of the RLE decoder (8, 15, 16 and 24 bits; text-like and photographic screens;
// one 64x64 tile and a whole 1024x768 screen of tiles), of raw bitmaps and of MPPC, ours and FreeRDP's on the
// same input in one run. Ends with one `ratio <case> <value>` line per case: our throughput over
// FreeRDP's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <freerdp/codec/bulk.h>
#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codec/mppc.h>

#include "rdp/MPPCDecomp.h"
#include "rdp/RleDecode.h"
#include "rle_streams.h"

namespace {

constexpr int kScreenW = 1024, kScreenH = 768, kTile = 64;

struct Depth {
    int bits, src, dst;
    UINT32 format;  // FreeRDP's frame-buffer format of our layout
};
const Depth kDepths[] = {{8, 1, 4, PIXEL_FORMAT_BGRX32},
                         {15, 2, 2, PIXEL_FORMAT_RGB15},
                         {16, 2, 2, PIXEL_FORMAT_RGB16},
                         {24, 3, 4, PIXEL_FORMAT_BGRX32}};

struct Tile {
    int x, y;
    std::vector<uint8_t> stream;
};

struct RleCase {
    std::string name;
    Depth depth;
    std::vector<Tile> tiles;
    int64_t pixels = 0, bytes = 0;
};

std::vector<uint32_t> palette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = (i << 24) | ((i & 0xE0) << 16) | ((i & 0x1C) << 11) | ((i & 0x03) << 6);
    return p;
}

// Encodes the screen tile by tile: FreeRDP's encoder for 15, 16 and 24 bits, the test encoder for 8.
std::vector<Tile> encodeTiles(const Depth& d, rle_streams::Content content, bool wholeScreen) {
    int stride = 0;
    const auto screen = rle_streams::makeScreen(content, d.src, kScreenW, kScreenH, &stride);
    const int px = d.src == 3 ? 4 : d.src;
    BITMAP_INTERLEAVED_CONTEXT* encoder = bitmap_interleaved_context_new(TRUE);
    std::vector<Tile> tiles;
    for (int y = 0; y < kScreenH; y += kTile) {
        for (int x = 0; x < kScreenW; x += kTile) {
            if (!wholeScreen && !(x == 5 * kTile && y == 4 * kTile))
                continue;  // one tile from the middle of the text area
            std::vector<uint8_t> tile(size_t(kTile) * kTile * px);
            for (int r = 0; r < kTile; ++r)
                std::memcpy(&tile[size_t(r) * kTile * px], &screen[size_t(y + r) * stride + size_t(x) * px],
                            size_t(kTile) * px);
            Tile t{x, y, {}};
            if (d.bits == 8) {
                t.stream = rle_streams::encodeScreen(tile, kTile * px, px, d.src, kTile, kTile);
            } else {
                t.stream.resize(size_t(kTile) * kTile * 4 + 1024);
                UINT32 size = UINT32(t.stream.size());
                const UINT32 format = d.bits == 24 ? PIXEL_FORMAT_BGRX32 : d.format;
                if (!interleaved_compress(encoder, t.stream.data(), &size, kTile, kTile, tile.data(), format,
                                          UINT32(kTile * px), 0, 0, nullptr, UINT32(d.bits)))
                    std::abort();
                t.stream.resize(size);
            }
            tiles.push_back(std::move(t));
        }
    }
    bitmap_interleaved_context_free(encoder);
    return tiles;
}

struct Frame {
    explicit Frame(const Depth& d) : stride(kScreenW * d.dst), bytes(size_t(stride) * kScreenH) {}
    int stride;
    std::vector<uint8_t> bytes;
};

void setCounters(benchmark::State& state, int64_t pixels, int64_t bytes) {
    const double n = double(state.iterations());
    if (pixels > 0)
        state.counters["Mpixels/s"] = benchmark::Counter(n * double(pixels) / 1e6, benchmark::Counter::kIsRate);
    state.counters["MB/s"] = benchmark::Counter(n * double(bytes) / 1e6, benchmark::Counter::kIsRate);
}

void rleOurs(benchmark::State& state, const RleCase& c) {
    Frame frame(c.depth);
    const auto pal = palette();
    const RlePalette p(pal.data(), 256);
    for (auto _ : state) {
        for (const Tile& t : c.tiles) {
            auto dst = std::span<uint8_t>(frame.bytes).subspan(size_t(t.y) * frame.stride + size_t(t.x) * c.depth.dst);
            if (rdpc_bio_rle_decode_in_place(c.depth.dst, c.depth.src, p, dst, frame.stride, kTile, kTile,
                                             t.stream, kTile) != 1)
                state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(frame.bytes.data());
    }
    setCounters(state, c.pixels, c.bytes);
}

void rleFreeRdp(benchmark::State& state, const RleCase& c) {
    Frame frame(c.depth);
    const auto pal = palette();
    gdiPalette p{};
    p.format = PIXEL_FORMAT_XRGB32;
    std::memcpy(p.palette, pal.data(), sizeof p.palette);
    BITMAP_INTERLEAVED_CONTEXT* ctx = bitmap_interleaved_context_new(FALSE);
    for (auto _ : state) {
        for (const Tile& t : c.tiles) {
            if (!interleaved_decompress(ctx, t.stream.data(), UINT32(t.stream.size()), kTile, kTile,
                                        UINT32(c.depth.bits), frame.bytes.data(), c.depth.format,
                                        UINT32(frame.stride), UINT32(t.x), UINT32(t.y), kTile, kTile, &p))
                state.SkipWithError("decode failed");
        }
        benchmark::DoNotOptimize(frame.bytes.data());
    }
    bitmap_interleaved_context_free(ctx);
    setCounters(state, c.pixels, c.bytes);
}

// Uncompressed bitmaps: the screen's tiles as bottom-up rows of source pixels. FreeRDP's
// reference is its image copy with a vertical flip, what its clients do with raw bitmaps.
struct RawCase {
    std::string name;
    Depth depth;
    UINT32 srcFormat;
    std::vector<Tile> tiles;  // the stream holds the raw rows
    int64_t pixels = 0, bytes = 0;
};

std::vector<Tile> rawTiles(const Depth& d) {
    int stride = 0;
    const auto screen = rle_streams::makeScreen(rle_streams::Content::Photo, d.src, kScreenW, kScreenH, &stride);
    const int px = d.src == 3 ? 4 : d.src;
    std::vector<Tile> tiles;
    for (int y = 0; y < kScreenH; y += kTile)
        for (int x = 0; x < kScreenW; x += kTile) {
            Tile t{x, y, {}};
            for (int r = kTile - 1; r >= 0; --r)
                for (int c = 0; c < kTile; ++c) {
                    const uint8_t* p = &screen[size_t(y + r) * stride + size_t(x + c) * px];
                    t.stream.insert(t.stream.end(), p, p + d.src);
                }
            tiles.push_back(std::move(t));
        }
    return tiles;
}

void rawOurs(benchmark::State& state, const RawCase& c) {
    Frame frame(c.depth);
    const auto pal = palette();
    const RlePalette p(pal.data(), 256);
    for (auto _ : state) {
        for (const Tile& t : c.tiles) {
            auto dst = std::span<uint8_t>(frame.bytes).subspan(size_t(t.y) * frame.stride + size_t(t.x) * c.depth.dst);
            if (rdpc_bio_rle_copy_bitmap_in_place(c.depth.dst, c.depth.src, p, dst, frame.stride, kTile, kTile,
                                                  t.stream, kTile) != 1)
                state.SkipWithError("copy failed");
        }
        benchmark::DoNotOptimize(frame.bytes.data());
    }
    setCounters(state, c.pixels, c.bytes);
}

void rawFreeRdp(benchmark::State& state, const RawCase& c) {
    Frame frame(c.depth);
    const auto pal = palette();
    gdiPalette p{};
    p.format = PIXEL_FORMAT_XRGB32;
    std::memcpy(p.palette, pal.data(), sizeof p.palette);
    for (auto _ : state) {
        for (const Tile& t : c.tiles) {
            if (!freerdp_image_copy(frame.bytes.data(), c.depth.format, UINT32(frame.stride), UINT32(t.x),
                                    UINT32(t.y), kTile, kTile, t.stream.data(), c.srcFormat,
                                    UINT32(kTile * c.depth.src), 0, 0, &p, FREERDP_FLIP_VERTICAL))
                state.SkipWithError("copy failed");
        }
        benchmark::DoNotOptimize(frame.bytes.data());
    }
    setCounters(state, c.pixels, c.bytes);
}

// MPPC: a session's worth of PDUs compressed by FreeRDP's 64K compressor, decompressed in order.
struct MppcPacket {
    std::vector<uint8_t> wire;
    UINT32 flags;
    int size;
};
struct MppcCase {
    std::string name;
    std::vector<MppcPacket> packets;
    int64_t bytes = 0;
};

MppcCase makeMppcCase(const std::string& name, bool noisy) {
    MppcCase c{name, {}, 0};
    // Raw 16-bit text screen rows, as uncompressed bitmap PDUs carry them, ~8 KB a PDU.
    int stride = 0;
    const auto screen = rle_streams::makeScreen(rle_streams::Content::Text, 2, kScreenW, kScreenH, &stride);
    const auto photo = rle_streams::makeScreen(rle_streams::Content::Photo, 2, kScreenW, kScreenH, &stride);
    MPPC_CONTEXT* compressor = mppc_context_new(1, TRUE);
    std::mt19937 rng(5);
    for (size_t off = 0; off + 8192 <= screen.size(); off += 8192) {
        std::vector<uint8_t> pdu(screen.begin() + long(off), screen.begin() + long(off) + 8192);
        if (noisy && rng() % 3 == 0)
            std::copy(photo.begin() + long(off), photo.begin() + long(off) + 8192, pdu.begin());
        std::vector<uint8_t> out(pdu.size() + 1024);
        BYTE* data = out.data();
        UINT32 size = UINT32(out.size()), flags = 0;
        if (mppc_compress(compressor, pdu.data(), UINT32(pdu.size()), &data, &size, &flags) < 0)
            std::abort();
        c.packets.push_back({std::vector<uint8_t>(data, data + size), flags, int(pdu.size())});
        c.bytes += int64_t(pdu.size());
    }
    mppc_context_free(compressor);
    return c;
}

void mppcOurs(benchmark::State& state, const MppcCase& c) {
    auto decomp = std::make_unique<_mppc_decomp>();
    for (auto _ : state) {
        mppc_init(decomp.get());
        for (const MppcPacket& p : c.packets) {
            if (!(p.flags & PACKET_COMPRESSED)) {
                if (p.flags & PACKET_FLUSHED)
                    mppc_init(decomp.get());
                continue;
            }
            const uint8_t* out = nullptr;
            if (mppc_decompress(decomp.get(), p.wire, p.size, int((p.flags >> 6) & 3) | MPPC_FLAG_COMPRESSED,
                                &out) != 1)
                state.SkipWithError("decompress failed");
            benchmark::DoNotOptimize(out);
        }
    }
    setCounters(state, 0, c.bytes);
}

void mppcFreeRdp(benchmark::State& state, const MppcCase& c) {
    MPPC_CONTEXT* ctx = mppc_context_new(1, FALSE);
    std::vector<std::vector<uint8_t>> inputs;
    for (const MppcPacket& p : c.packets)
        inputs.push_back(p.wire);  // FreeRDP takes a non-const source
    for (auto _ : state) {
        mppc_context_reset(ctx, TRUE);
        for (size_t i = 0; i < c.packets.size(); ++i) {
            BYTE* out = nullptr;
            UINT32 size = 0;
            if (mppc_decompress(ctx, inputs[i].data(), UINT32(inputs[i].size()), &out, &size,
                                c.packets[i].flags) < 0)
                state.SkipWithError("decompress failed");
            benchmark::DoNotOptimize(out);
        }
    }
    mppc_context_free(ctx);
    setCounters(state, 0, c.bytes);
}

// Keeps each run's byte rate so that the ratios can be printed after the console report.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            auto it = r.counters.find("MB/s");
            if (it != r.counters.end())
                m_rates[r.benchmark_name()] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printRatios(const std::vector<std::string>& cases) const {
        for (const std::string& c : cases) {
            auto ours = m_rates.find("ours/" + c), theirs = m_rates.find("freerdp/" + c);
            if (ours != m_rates.end() && theirs != m_rates.end() && theirs->second > 0)
                std::printf("ratio %s %.2f\n", c.c_str(), ours->second / theirs->second);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::unique_ptr<RleCase>> rleCases;
    std::vector<std::unique_ptr<MppcCase>> mppcCases;
    std::vector<std::string> names;
    for (const Depth& d : kDepths) {
        for (auto content : {rle_streams::Content::Text, rle_streams::Content::Photo}) {
            for (bool whole : {false, true}) {
                auto c = std::make_unique<RleCase>();
                c->name = "rle" + std::to_string(d.bits) + (content == rle_streams::Content::Text ? "_text" : "_photo") +
                          (whole ? "_screen1024x768" : "_tile64");
                c->depth = d;
                c->tiles = encodeTiles(d, content, whole);
                for (const Tile& t : c->tiles) {
                    c->pixels += kTile * kTile;
                    c->bytes += int64_t(t.stream.size());
                }
                const RleCase* p = c.get();
                benchmark::RegisterBenchmark(("ours/" + c->name).c_str(), [p](benchmark::State& s) { rleOurs(s, *p); });
                benchmark::RegisterBenchmark(("freerdp/" + c->name).c_str(),
                                             [p](benchmark::State& s) { rleFreeRdp(s, *p); });
                names.push_back(c->name);
                rleCases.push_back(std::move(c));
            }
        }
    }
    std::vector<std::unique_ptr<RawCase>> rawCases;
    for (const Depth& d : kDepths) {
        if (d.bits == 15)
            continue;  // the same copy as 16 bits
        auto c = std::make_unique<RawCase>();
        c->name = "raw" + std::to_string(d.bits) + "_screen1024x768";
        c->depth = d;
        c->srcFormat = d.bits == 8 ? PIXEL_FORMAT_RGB8 : d.bits == 16 ? PIXEL_FORMAT_RGB16 : PIXEL_FORMAT_BGR24;
        c->tiles = rawTiles(d);
        for (const Tile& t : c->tiles) {
            c->pixels += kTile * kTile;
            c->bytes += int64_t(t.stream.size());
        }
        const RawCase* p = c.get();
        benchmark::RegisterBenchmark(("ours/" + c->name).c_str(), [p](benchmark::State& s) { rawOurs(s, *p); });
        benchmark::RegisterBenchmark(("freerdp/" + c->name).c_str(), [p](benchmark::State& s) { rawFreeRdp(s, *p); });
        names.push_back(c->name);
        rawCases.push_back(std::move(c));
    }
    for (bool noisy : {false, true}) {
        auto c = std::make_unique<MppcCase>(makeMppcCase(noisy ? "mppc_mixed" : "mppc_text", noisy));
        const MppcCase* p = c.get();
        benchmark::RegisterBenchmark(("ours/" + c->name).c_str(), [p](benchmark::State& s) { mppcOurs(s, *p); });
        benchmark::RegisterBenchmark(("freerdp/" + c->name).c_str(), [p](benchmark::State& s) { mppcFreeRdp(s, *p); });
        names.push_back(c->name);
        mppcCases.push_back(std::move(c));
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatios(names);
    benchmark::Shutdown();
    return 0;
}
