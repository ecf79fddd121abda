// The MPPC decompressor against FreeRDP's MPPC codec: packets compressed by FreeRDP's 64K
// compressor (history carried across packets, at-front and flushed packets included) must come
// back as the original bytes, as FreeRDP's own decompressor gives them.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include <freerdp/codec/bulk.h>
#include <freerdp/codec/mppc.h>

#include "rdp/MPPCDecomp.h"
#include "rle_streams.h"

namespace {

// Packets like a session's: repeated PDU headers, runs, text, and some noise that defeats the
// compressor (so that uncompressed, flushed packets appear too).
std::vector<uint8_t> makePacket(std::mt19937& rng, int index) {
    std::vector<uint8_t> p;
    const int size = 1 + int(rng() % (index % 7 == 0 ? 16000 : 3000));
    const int kind = index % 5;
    while (int(p.size()) < size) {
        switch (kind) {
        case 0:
            for (uint8_t b : {0x01, 0x00, 0x40, 0x00, 0x18, 0x00, 0x18, 0x00, 0x10, 0x00})
                p.push_back(b);
            break;
        case 1:
            p.insert(p.end(), 1 + rng() % 300, uint8_t(rng()));
            break;
        case 2:
            for (char c : std::string("The quick brown fox jumps over the lazy dog. "))
                p.push_back(uint8_t(c + (rng() % 50 == 0)));
            break;
        case 3:
            p.push_back(uint8_t(rng()));
            break;
        default:
            p.push_back(uint8_t(rng() % 4 == 0 ? rng() : p.size() % 251));
        }
    }
    p.resize(size);
    return p;
}

TEST(MppcOracle, FreeRdpCompressedPacketsDecompressAlike) {
    MPPC_CONTEXT* compressor = mppc_context_new(1, TRUE);
    MPPC_CONTEXT* reference = mppc_context_new(1, FALSE);
    auto ours = std::make_unique<_mppc_decomp>();
    mppc_init(ours.get());
    std::mt19937 rng(42);
    int compressed = 0, flushed = 0, atFront = 0;
    for (int i = 0; i < 400; ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> packet = makePacket(rng, i);
        std::vector<uint8_t> wire(packet.size() + 1024);
        BYTE* wireData = wire.data();
        UINT32 wireSize = UINT32(wire.size());
        UINT32 flags = 0;
        ASSERT_GE(mppc_compress(compressor, packet.data(), UINT32(packet.size()), &wireData,
                                &wireSize, &flags),
                  0);
        std::vector<uint8_t> copy(wireData, wireData + wireSize);
        BYTE* theirs = nullptr;
        UINT32 theirSize = 0;
        ASSERT_GE(mppc_decompress(reference, copy.data(), wireSize, &theirs, &theirSize, flags), 0);
        ASSERT_EQ(packet, std::vector<uint8_t>(theirs, theirs + theirSize));

        flushed += (flags & PACKET_FLUSHED) != 0;
        atFront += (flags & PACKET_AT_FRONT) != 0;
        if (!(flags & PACKET_COMPRESSED)) {
            if (flags & PACKET_FLUSHED)
                mppc_init(ours.get());
            continue;
        }
        ++compressed;
        const int ourFlags = int((flags >> 6) & 0x03) | MPPC_FLAG_COMPRESSED;
        const uint8_t* out = nullptr;
        ASSERT_EQ(1, mppc_decompress(ours.get(), std::span<const uint8_t>(wireData, wireSize),
                                     int(packet.size()), ourFlags, &out));
        ASSERT_EQ(packet, std::vector<uint8_t>(out, out + packet.size()));
    }
    EXPECT_GT(compressed, 100);
    EXPECT_GT(flushed, 0);
    EXPECT_GT(atFront, 0);
    mppc_context_free(compressor);
    mppc_context_free(reference);
}

// Screen rows in 8 KB PDUs: once the history is full, FreeRDP's compressor starts at the front
// and keeps referring to the bytes left at the end of the history.
TEST(MppcOracle, AtFrontPacketsReferBackAcrossTheEnd) {
    int stride = 0;
    const auto screen = rle_streams::makeScreen(rle_streams::Content::Text, 2, 1024, 768, &stride);
    MPPC_CONTEXT* compressor = mppc_context_new(1, TRUE);
    auto ours = std::make_unique<_mppc_decomp>();
    mppc_init(ours.get());
    int atFront = 0;
    for (size_t off = 0; off + 8192 <= screen.size(); off += 8192) {
        SCOPED_TRACE(off);
        std::vector<uint8_t> pdu(screen.begin() + long(off), screen.begin() + long(off) + 8192);
        std::vector<uint8_t> wire(pdu.size() + 1024);
        BYTE* wireData = wire.data();
        UINT32 wireSize = UINT32(wire.size()), flags = 0;
        ASSERT_GE(mppc_compress(compressor, pdu.data(), UINT32(pdu.size()), &wireData, &wireSize, &flags), 0);
        ASSERT_TRUE(flags & PACKET_COMPRESSED);
        atFront += (flags & PACKET_AT_FRONT) != 0;
        const uint8_t* out = nullptr;
        ASSERT_EQ(1, mppc_decompress(ours.get(), std::span<const uint8_t>(wireData, wireSize), 8192,
                                     int((flags >> 6) & 0x03) | MPPC_FLAG_COMPRESSED, &out));
        ASSERT_EQ(pdu, std::vector<uint8_t>(out, out + 8192));
    }
    EXPECT_GT(atFront, 1);
    mppc_context_free(compressor);
}

} // namespace
