// Decoding speed of the RLE decoder (8, 15, 16 and 24 bits; text-like and photographic screens;
// one 64x64 tile and a whole 1024x768 screen of tiles), of raw bitmaps and of MPPC, ours and a
// reference on the same input in one run, each case checked to give the same output on both sides.
//
// The references do the same work into the same output format:
// - RLE: FreeRDP's interleaved decoder into its own pixel format for the depth (the decode and the
//   row copy that its API always makes); at 8 and 24 bits a plain loop then converts those pixels
//   into the frame buffer's 32-bit format, which our decoder writes directly. FreeRDP's own
//   converter is left out: it is a generic per-pixel routine whose cost is no decoder's.
// - Raw: at 16 bits FreeRDP's image copy (rows copied bottom-up); at 8 and 24 bits the same plain
//   conversion loop over the bottom-up rows. These are stand-ins of our own: a raw bitmap is one
//   pass of loads and stores on both sides; at 16 bits both are row copies at the pace of the
//   memory traffic.
// - MPPC: FreeRDP's 64K decompressor on packets from its compressor.
//
// Raw 16-bit bitmaps need no conversion, so both sides are row copies at the pace of the memory
// traffic. That case also runs a floor: the same bytes moved by one memcpy from one contiguous
// buffer into one contiguous buffer placed as our frame is, which no copy into the rectangles of a
// frame can beat; ours is to stay within 10% of it.
//
// Each case is timed in paired rounds on the thread's processor clock (bench/support). Prints each
// side's MB/s, then one "ratio <case> <reference time over ours>" line per case, and for the raw
// 16-bit case "ratio <case>/memcpy <the floor's time over ours>" beside it (0.91 or more: ours
// within 10% of the floor).
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <freerdp/codec/bulk.h>
#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>
#include <freerdp/codec/mppc.h>
#include <winpr/crt.h>

#include "core/bytes/CacheLineAllocator.h"
#include "rdp/MPPCDecomp.h"
#include "rdp/RleDecode.h"
#include "rle_streams.h"
#include "support/PairedRounds.h"

namespace {

using pellam::CacheLineAllocator;
using pellam::bench::PairedRounds;

constexpr int kScreenW = 1024, kScreenH = 768, kTile = 64;
constexpr int kRounds = 30;

struct Depth {
    int bits, src, dst;
    UINT32 native;  // FreeRDP's format of the wire pixels
};
const Depth kDepths[] = {{8, 1, 4, PIXEL_FORMAT_RGB8},
                         {15, 2, 2, PIXEL_FORMAT_RGB15},
                         {16, 2, 2, PIXEL_FORMAT_RGB16},
                         {24, 3, 4, PIXEL_FORMAT_BGR24}};

struct Tile {
    int x, y;
    std::vector<uint8_t> stream;
};

// One case: what each side runs once, and whether their outputs agree; `floor`, where set, is the
// least any side could do (timed against ours as the reference is).
struct Case {
    std::string name;
    std::function<void()> ours, reference, floor;
    std::function<bool()> sameOutput;
    int64_t bytes = 0;  // input bytes of one run
};

std::vector<uint32_t> palette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = (i << 24) | ((i & 0xE0) << 16) | ((i & 0x1C) << 11) | ((i & 0x03) << 6);
    return p;
}

// Encodes the screen tile by tile: FreeRDP's encoder for 15, 16 and 24 bits, the test encoder for
// 8.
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
                std::memcpy(&tile[size_t(r) * kTile * px],
                            &screen[size_t(y + r) * stride + size_t(x) * px], size_t(kTile) * px);
            Tile t{x, y, {}};
            if (d.bits == 8) {
                t.stream = rle_streams::encodeScreen(tile, kTile * px, px, d.src, kTile, kTile);
            } else {
                t.stream.resize(size_t(kTile) * kTile * 4 + 1024);
                UINT32 size = UINT32(t.stream.size());
                const UINT32 format = d.bits == 24 ? PIXEL_FORMAT_BGRX32 : d.native;
                if (!interleaved_compress(encoder, t.stream.data(), &size, kTile, kTile,
                                          tile.data(), format, UINT32(kTile * px), 0, 0, nullptr,
                                          UINT32(d.bits)))
                    std::abort();
                t.stream.resize(size);
            }
            tiles.push_back(std::move(t));
        }
    }
    bitmap_interleaved_context_free(encoder);
    return tiles;
}

// The raw bitmaps of the photographic screen, tile by tile, as bottom-up rows of wire pixels.
std::vector<Tile> rawTiles(const Depth& d) {
    int stride = 0;
    const auto screen =
        rle_streams::makeScreen(rle_streams::Content::Photo, d.src, kScreenW, kScreenH, &stride);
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

inline void store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// The reference's conversion of w x h wire pixels (rows `srcStride` bytes apart, negative for
// bottom-up rows) into the frame buffer's 32-bit pixels: a palette entry at 8 bits; blue, green
// and red in the low three bytes at 24 bits. What our decoder writes directly.
void convertTo32(const Depth& d, const uint8_t* src, long srcStride, uint8_t* dst, int dstStride,
                 int w, int h, const uint32_t* pal) {
    for (int y = 0; y < h; ++y, src += srcStride, dst += dstStride) {
        if (d.bits == 8) {
            for (int x = 0; x < w; ++x) store32(dst + 4 * x, pal[src[x]]);
        } else {
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = src + 3 * x;
                store32(dst + 4 * x, s[0] | s[1] << 8 | uint32_t(s[2]) << 16);
            }
        }
    }
}

// A frame buffer of our layout for one side, placed in memory as that side's client places it
// (where a frame starts against a cache line matters to a row copy: into a frame 16 or 48 bytes
// past a line it runs about 30% slower than into one on a line): ours as the program's frame
// buffer is (core/bytes/CacheLineAllocator.h, on a line), the reference's as FreeRDP's GDI
// allocates its bitmaps (WinPR's aligned allocation to 16 bytes, which lands 48 bytes past a line
// here).
struct Frame {
    enum class Owner { Ours, Reference };
    Frame(const Depth& d, Owner owner) : stride(kScreenW * d.dst), owner(owner) {
        const size_t size = size_t(stride) * kScreenH;
        uint8_t* p = owner == Owner::Ours ? CacheLineAllocator<uint8_t>().allocate(size)
                                          : static_cast<uint8_t*>(_aligned_malloc(size, 16));
        if (p == nullptr)
            std::abort();
        std::memset(p, 0, size);
        bytes = {p, size};
    }
    ~Frame() {
        if (owner == Owner::Ours)
            CacheLineAllocator<uint8_t>().deallocate(bytes.data(), bytes.size());
        else
            _aligned_free(bytes.data());
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    uint8_t* at(const Depth& d, int x, int y) {
        return bytes.data() + size_t(y) * stride + size_t(x) * d.dst;
    }
    int stride;
    Owner owner;
    std::span<uint8_t> bytes;
};

// Whether two frames have the same colours: the fourth byte of a 32-bit pixel is the frame
// buffer's own (ours keeps the palette index there), as in the oracle tests.
bool sameColours(const Depth& d, const Frame& a, const Frame& b) {
    if (d.dst == 2)
        return std::equal(a.bytes.begin(), a.bytes.end(), b.bytes.begin());
    for (size_t i = 0; i < a.bytes.size(); i += 4)
        if (std::memcmp(&a.bytes[i], &b.bytes[i], 3) != 0)
            return false;
    return true;
}

// What a bitmap case keeps: both frames, the reference's decoder and its tile of native pixels.
struct BitmapState {
    explicit BitmapState(const Depth& d)
        : depth(d),
          ours(d, Frame::Owner::Ours),
          theirs(d, Frame::Owner::Reference),
          native(size_t(kTile) * kTile * 3) {
        const auto p = palette();
        pal = p;
        gdiPal.format = PIXEL_FORMAT_XRGB32;  // the value 0xXXRRGGBB, as our entries are
        std::memcpy(gdiPal.palette, p.data(), sizeof gdiPal.palette);
    }
    ~BitmapState() { bitmap_interleaved_context_free(ctx); }

    Depth depth;
    std::vector<Tile> tiles;
    Frame ours, theirs;
    std::vector<uint8_t> native;
    std::vector<uint32_t> pal;
    gdiPalette gdiPal{};
    BITMAP_INTERLEAVED_CONTEXT* ctx = bitmap_interleaved_context_new(FALSE);
};

// Our side of a bitmap case: every tile through `decode` (the RLE decoder or the raw copy, which
// take the same arguments) straight into the frame buffer.
void decodeOurs(BitmapState& st, decltype(&rdpc_bio_rle_decode_in_place) decode) {
    const RlePalette p(st.pal.data(), 256);
    for (const Tile& t : st.tiles) {
        auto dst = st.ours.bytes.subspan(size_t(t.y) * st.ours.stride + size_t(t.x) * st.depth.dst);
        if (decode(st.depth.dst, st.depth.src, p, dst, st.ours.stride, kTile, kTile, t.stream,
                   kTile) != 1)
            std::abort();
    }
    benchmark::DoNotOptimize(st.ours.bytes.data());
}

Case rleCase(const Depth& d, rle_streams::Content content, bool whole,
             std::vector<std::shared_ptr<BitmapState>>& keep) {
    auto s = std::make_shared<BitmapState>(d);
    keep.push_back(s);
    s->tiles = encodeTiles(d, content, whole);
    Case c;
    c.name = "rle" + std::to_string(d.bits) +
             (content == rle_streams::Content::Text ? "_text" : "_photo") +
             (whole ? "_screen1024x768" : "_tile64");
    for (const Tile& t : s->tiles) c.bytes += int64_t(t.stream.size());
    BitmapState* st = s.get();
    c.ours = [st] { decodeOurs(*st, rdpc_bio_rle_decode_in_place); };
    c.reference = [st] {
        const Depth& d = st->depth;
        for (const Tile& t : st->tiles) {
            const bool direct = d.dst == d.src;  // 15 and 16 bits: the native format is ours
            uint8_t* out = direct ? st->theirs.bytes.data() : st->native.data();
            const UINT32 stride = direct ? UINT32(st->theirs.stride) : UINT32(kTile * d.src);
            if (!interleaved_decompress(st->ctx, t.stream.data(), UINT32(t.stream.size()), kTile,
                                        kTile, UINT32(d.bits), out, d.native, stride,
                                        direct ? UINT32(t.x) : 0, direct ? UINT32(t.y) : 0, kTile,
                                        kTile, &st->gdiPal))
                std::abort();
            if (!direct)
                convertTo32(d, st->native.data(), kTile * d.src, st->theirs.at(d, t.x, t.y),
                            st->theirs.stride, kTile, kTile, st->pal.data());
        }
        benchmark::DoNotOptimize(st->theirs.bytes.data());
    };
    c.sameOutput = [st] { return sameColours(st->depth, st->ours, st->theirs); };
    return c;
}

// The bytes of every tile one after another, and a frame placed as ours is to move them into.
struct MemcpyFloor {
    MemcpyFloor(const Depth& d, const std::vector<Tile>& tiles) : into(d, Frame::Owner::Ours) {
        for (const Tile& t : tiles) from.insert(from.end(), t.stream.begin(), t.stream.end());
        if (from.size() > into.bytes.size())
            std::abort();
    }
    void run() {
        std::memcpy(into.bytes.data(), from.data(), from.size());
        benchmark::DoNotOptimize(into.bytes.data());
    }
    std::vector<uint8_t, CacheLineAllocator<uint8_t>> from;
    Frame into;
};

Case rawCase(const Depth& d, std::vector<std::shared_ptr<BitmapState>>& keep,
             std::vector<std::shared_ptr<MemcpyFloor>>& floors) {
    auto s = std::make_shared<BitmapState>(d);
    keep.push_back(s);
    s->tiles = rawTiles(d);
    Case c;
    c.name = "raw" + std::to_string(d.bits) + "_screen1024x768";
    for (const Tile& t : s->tiles) c.bytes += int64_t(t.stream.size());
    BitmapState* st = s.get();
    c.ours = [st] { decodeOurs(*st, rdpc_bio_rle_copy_bitmap_in_place); };
    c.reference = [st] {
        const Depth& d = st->depth;
        const long row = long(kTile) * d.src;
        for (const Tile& t : st->tiles) {
            if (d.dst == d.src) {
                if (!freerdp_image_copy(st->theirs.bytes.data(), d.native,
                                        UINT32(st->theirs.stride), UINT32(t.x), UINT32(t.y), kTile,
                                        kTile, t.stream.data(), d.native, UINT32(row), 0, 0,
                                        &st->gdiPal, FREERDP_FLIP_VERTICAL))
                    std::abort();
                continue;
            }
            convertTo32(d, t.stream.data() + (kTile - 1) * row, -row, st->theirs.at(d, t.x, t.y),
                        st->theirs.stride, kTile, kTile, st->pal.data());
        }
        benchmark::DoNotOptimize(st->theirs.bytes.data());
    };
    c.sameOutput = [st] { return sameColours(st->depth, st->ours, st->theirs); };
    if (d.dst == d.src) {
        auto floor = std::make_shared<MemcpyFloor>(d, s->tiles);
        floors.push_back(floor);
        c.floor = [f = floor.get()] { f->run(); };
    }
    return c;
}

// MPPC: a session's worth of PDUs compressed by FreeRDP's 64K compressor, decompressed in order.
struct MppcPacket {
    std::vector<uint8_t> wire;
    UINT32 flags;
    int size;
};
struct MppcState {
    std::vector<MppcPacket> packets;
    std::vector<std::vector<uint8_t>> inputs;  // FreeRDP takes a non-const source
    std::unique_ptr<_mppc_decomp> ours = std::make_unique<_mppc_decomp>();
    MPPC_CONTEXT* theirs = mppc_context_new(1, FALSE);
    ~MppcState() { mppc_context_free(theirs); }

    // Runs every packet through one side; `seen` gets each packet's output when given.
    void runOurs(std::vector<std::vector<uint8_t>>* seen) {
        mppc_init(ours.get());
        for (const MppcPacket& p : packets) {
            if (!(p.flags & PACKET_COMPRESSED)) {
                if (p.flags & PACKET_FLUSHED)
                    mppc_init(ours.get());
                continue;
            }
            const uint8_t* out = nullptr;
            if (mppc_decompress(ours.get(), p.wire, p.size,
                                int((p.flags >> 6) & 3) | MPPC_FLAG_COMPRESSED, &out) != 1)
                std::abort();
            if (seen)
                seen->emplace_back(out, out + p.size);
            benchmark::DoNotOptimize(out);
        }
    }
    void runTheirs(std::vector<std::vector<uint8_t>>* seen) {
        mppc_context_reset(theirs, TRUE);
        for (size_t i = 0; i < packets.size(); ++i) {
            if (!(packets[i].flags & PACKET_COMPRESSED))
                continue;  // a plain packet is read where it is on both sides
            BYTE* out = nullptr;
            UINT32 size = 0;
            if (mppc_decompress(theirs, inputs[i].data(), UINT32(inputs[i].size()), &out, &size,
                                packets[i].flags) < 0)
                std::abort();
            if (seen)
                seen->emplace_back(out, out + size);
            benchmark::DoNotOptimize(out);
        }
    }
};

Case mppcCase(const std::string& name, bool noisy, std::vector<std::shared_ptr<MppcState>>& keep) {
    auto s = std::make_shared<MppcState>();
    keep.push_back(s);
    Case c;
    c.name = name;
    // Raw 16-bit text screen rows, as uncompressed bitmap PDUs carry them, ~8 KB a PDU.
    int stride = 0;
    const auto screen =
        rle_streams::makeScreen(rle_streams::Content::Text, 2, kScreenW, kScreenH, &stride);
    const auto photo =
        rle_streams::makeScreen(rle_streams::Content::Photo, 2, kScreenW, kScreenH, &stride);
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
        s->packets.push_back({std::vector<uint8_t>(data, data + size), flags, int(pdu.size())});
        s->inputs.push_back(s->packets.back().wire);
        c.bytes += int64_t(pdu.size());
    }
    mppc_context_free(compressor);
    MppcState* st = s.get();
    c.ours = [st] { st->runOurs(nullptr); };
    c.reference = [st] { st->runTheirs(nullptr); };
    c.sameOutput = [st] {
        std::vector<std::vector<uint8_t>> a, b;
        st->runOurs(&a);
        st->runTheirs(&b);
        return a == b;
    };
    return c;
}

std::map<std::string, double> g_ratios;
std::vector<std::string> g_mismatches;

void runCase(benchmark::State& state, const Case& c) {
    c.ours();
    c.reference();
    if (!c.sameOutput())
        g_mismatches.push_back(c.name);
    PairedRounds rounds(c.ours, c.reference);
    std::unique_ptr<PairedRounds> floor;
    if (c.floor)
        floor = std::make_unique<PairedRounds>(c.ours, c.floor);
    for (auto _ : state) {
        rounds.round();
        if (floor)
            floor->round();
    }
    g_ratios[c.name] = rounds.medianRatio();
    state.counters["ours MB/s"] = double(c.bytes) / rounds.secondsPerRun(0) / 1e6;
    state.counters["reference MB/s"] = double(c.bytes) / rounds.secondsPerRun(1) / 1e6;
    if (floor) {
        g_ratios[c.name + "/memcpy"] = floor->medianRatio();
        state.counters["memcpy MB/s"] = double(c.bytes) / floor->secondsPerRun(1) / 1e6;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::shared_ptr<BitmapState>> bitmaps;
    std::vector<std::shared_ptr<MppcState>> mppc;
    std::vector<std::shared_ptr<MemcpyFloor>> floors;
    std::vector<Case> cases;
    for (const Depth& d : kDepths)
        for (auto content : {rle_streams::Content::Text, rle_streams::Content::Photo})
            for (bool whole : {false, true}) cases.push_back(rleCase(d, content, whole, bitmaps));
    for (const Depth& d : kDepths)
        if (d.bits != 15)  // the same copy as 16 bits
            cases.push_back(rawCase(d, bitmaps, floors));
    cases.push_back(mppcCase("mppc_text", false, mppc));
    cases.push_back(mppcCase("mppc_mixed", true, mppc));
    for (const Case& c : cases)
        benchmark::RegisterBenchmark(c.name.c_str(), [&c](benchmark::State& s) {
            runCase(s, c);
        })->Iterations(pellam::bench::roundsPerCase(kRounds));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const std::string& name : g_mismatches)
        std::printf("MISMATCH %s: ours and the reference gave different output\n", name.c_str());
    for (const Case& c : cases)
        for (const std::string& name : {c.name, c.name + "/memcpy"})
            if (auto it = g_ratios.find(name); it != g_ratios.end())
                std::printf("ratio %s %.2f\n", name.c_str(), it->second);
    return g_mismatches.empty() ? 0 : 1;
}
