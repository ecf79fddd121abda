// The RLE and raw decoders against FreeRDP's interleaved codec, an independent implementation:
// the same streams decoded by both must give the same pixels.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include <freerdp/codec/color.h>
#include <freerdp/codec/interleaved.h>

#include "rdp/RleDecode.h"
#include "rle_streams.h"

namespace {

struct Depth {
    int bits;       // bits per pixel on the wire
    int src;        // bytes per source pixel
    int dst;        // bytes per frame-buffer pixel
    UINT32 format;  // FreeRDP's frame-buffer format of the same layout
};
const Depth kDepths[] = {
    {8, 1, 4, PIXEL_FORMAT_BGRX32},
    {15, 2, 2, PIXEL_FORMAT_RGB15},
    {16, 2, 2, PIXEL_FORMAT_RGB16},
    {24, 3, 4, PIXEL_FORMAT_BGRX32},
};

// Palette entries as the palette update stores them: bytes blue, green, red, index.
std::vector<uint32_t> testPalette() {
    std::vector<uint32_t> p(256);
    for (uint32_t i = 0; i < 256; ++i)
        p[i] = (i << 24) | ((i * 37 + 11) & 0xFF) << 16 | ((i * 91 + 5) & 0xFF) << 8 | ((i * 13) & 0xFF);
    return p;
}

class Oracle {
public:
    Oracle() : m_ctx(bitmap_interleaved_context_new(FALSE)) {
        m_palette.format = PIXEL_FORMAT_XRGB32;  // the value 0xXXRRGGBB, as our entries are
        const auto p = testPalette();
        std::memcpy(m_palette.palette, p.data(), sizeof m_palette.palette);
    }
    ~Oracle() { bitmap_interleaved_context_free(m_ctx); }

    bool decode(const Depth& d, const std::vector<uint8_t>& stream, int rowWidth, int height,
                std::vector<uint8_t>* out) {
        out->assign(size_t(rowWidth) * height * d.dst, 0);
        return interleaved_decompress(m_ctx, stream.data(), UINT32(stream.size()), UINT32(rowWidth),
                                      UINT32(height), UINT32(d.bits), out->data(), d.format,
                                      UINT32(rowWidth * d.dst), 0, 0, UINT32(rowWidth),
                                      UINT32(height), &m_palette);
    }

private:
    BITMAP_INTERLEAVED_CONTEXT* m_ctx;
    gdiPalette m_palette{};
};

// Compares the colour bytes: the frame buffer's fourth byte is ours to use (the palette index).
void expectSamePixels(const Depth& d, const std::vector<uint8_t>& ours,
                      const std::vector<uint8_t>& theirs) {
    ASSERT_EQ(ours.size(), theirs.size());
    const int colourBytes = d.dst == 4 ? 3 : 2;
    for (size_t i = 0; i < ours.size(); i += d.dst) {
        if (std::memcmp(&ours[i], &theirs[i], colourBytes) != 0) {
            ADD_FAILURE() << "first difference at pixel " << i / d.dst;
            return;
        }
    }
}

TEST(RleOracle, RandomStreamsOfEveryOrderDecodeAlike) {
    std::mt19937 rng(20261214);
    Oracle oracle;
    const auto palette = testPalette();
    for (const Depth& d : kDepths) {
        for (int round = 0; round < 200; ++round) {
            const int rowWidth = 4 * (1 + int(rng() % 16));
            const int height = 1 + int(rng() % 64);
            const auto stream = rle_streams::randomStream(rng, d.src, rowWidth, height);
            SCOPED_TRACE(testing::Message() << d.bits << " bits, round " << round << ", " << rowWidth
                                            << "x" << height);
            std::vector<uint8_t> theirs;
            ASSERT_TRUE(oracle.decode(d, stream, rowWidth, height, &theirs));
            std::vector<uint8_t> ours(theirs.size(), 0);
            ASSERT_EQ(1, rdpc_bio_rle_decode_in_place(d.dst, d.src, RlePalette(palette.data(), 256),
                                                      ours, rowWidth * d.dst, rowWidth, height,
                                                      stream, rowWidth));
            expectSamePixels(d, ours, theirs);
        }
    }
}

TEST(RleOracle, FreeRdpEncodedScreensDecodeAlike) {
    BITMAP_INTERLEAVED_CONTEXT* encoder = bitmap_interleaved_context_new(TRUE);
    Oracle oracle;
    const auto palette = testPalette();
    for (const Depth& d : kDepths) {
        if (d.bits == 8)
            continue;  // FreeRDP's encoder does not write 8-bit streams
        for (auto content : {rle_streams::Content::Text, rle_streams::Content::Photo}) {
            SCOPED_TRACE(testing::Message() << d.bits << " bits, content " << int(content));
            int stride = 0;
            const auto screen = rle_streams::makeScreen(content, d.src, 64, 64, &stride);
            std::vector<uint8_t> stream(64 * 64 * 4 + 1024);
            UINT32 size = UINT32(stream.size());
            const UINT32 srcFormat = d.bits == 24 ? PIXEL_FORMAT_BGRX32 : d.format;
            ASSERT_TRUE(interleaved_compress(encoder, stream.data(), &size, 64, 64, screen.data(),
                                             srcFormat, UINT32(stride), 0, 0, nullptr, UINT32(d.bits)));
            stream.resize(size);

            std::vector<uint8_t> theirs;
            ASSERT_TRUE(oracle.decode(d, stream, 64, 64, &theirs));
            std::vector<uint8_t> ours(theirs.size(), 0);
            ASSERT_EQ(1, rdpc_bio_rle_decode_in_place(d.dst, d.src, RlePalette(palette.data(), 256),
                                                      ours, 64 * d.dst, 64, 64, stream, 64));
            expectSamePixels(d, ours, theirs);
            // FreeRDP's encoder is not lossless on every text pattern (its own decoder reads
            // those streams as we do); photographic content must come back exactly.
            if (content == rle_streams::Content::Photo)
                expectSamePixels(d, ours, screen);
        }
    }
    bitmap_interleaved_context_free(encoder);
}

// Uncompressed rectangles against FreeRDP's image copy with a vertical flip.
TEST(RleOracle, RawBitmapsCopyAlike) {
    std::mt19937 rng(3);
    const auto palette = testPalette();
    gdiPalette p{};
    p.format = PIXEL_FORMAT_XRGB32;
    std::memcpy(p.palette, palette.data(), sizeof p.palette);
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.bits);
        const int rowWidth = 24, height = 13;
        std::vector<uint8_t> src(size_t(rowWidth) * height * d.src);
        for (auto& b : src)
            b = uint8_t(rng());
        if (d.bits == 15)
            for (size_t i = 1; i < src.size(); i += 2)
                src[i] &= 0x7F;  // the unused top bit stays clear in 5-5-5 words
        const UINT32 srcFormat = d.bits == 8 ? PIXEL_FORMAT_RGB8 : d.bits == 24 ? PIXEL_FORMAT_BGR24 : d.format;
        std::vector<uint8_t> theirs(size_t(rowWidth) * height * d.dst, 0);
        ASSERT_TRUE(freerdp_image_copy(theirs.data(), d.format, UINT32(rowWidth * d.dst), 0, 0, UINT32(rowWidth),
                                       UINT32(height), src.data(), srcFormat, UINT32(rowWidth * d.src), 0, 0, &p,
                                       FREERDP_FLIP_VERTICAL));
        std::vector<uint8_t> ours(theirs.size(), 0);
        ASSERT_EQ(1, rdpc_bio_rle_copy_bitmap_in_place(d.dst, d.src, RlePalette(palette.data(), 256), ours,
                                                       rowWidth * d.dst, rowWidth, height, src, rowWidth));
        expectSamePixels(d, ours, theirs);
    }
}

// A narrower destination than the stream's rows: the decoded rectangle is the left part of
// FreeRDP's full-width result, placed inside a larger frame buffer at an offset.
TEST(RleOracle, ClippedWidthInsideAFrameBufferMatchesTheLeftColumns) {
    std::mt19937 rng(99);
    Oracle oracle;
    const auto palette = testPalette();
    for (const Depth& d : kDepths) {
        SCOPED_TRACE(d.bits);
        const int rowWidth = 32, height = 20, width = 29, fbWidth = 50, x = 7, y = 3;
        const auto stream = rle_streams::randomStream(rng, d.src, rowWidth, height);
        std::vector<uint8_t> theirs;
        ASSERT_TRUE(oracle.decode(d, stream, rowWidth, height, &theirs));
        std::vector<uint8_t> fb(size_t(fbWidth) * 30 * d.dst, 0xEE);
        const int stride = fbWidth * d.dst;
        const size_t at = size_t(y) * stride + size_t(x) * d.dst;
        ASSERT_EQ(1, rdpc_bio_rle_decode_in_place(
                         d.dst, d.src, RlePalette(palette.data(), 256),
                         std::span<uint8_t>(fb).subspan(at), stride, width, height, stream, rowWidth));
        for (int r = 0; r < 30; ++r)
            for (int c = 0; c < fbWidth; ++c) {
                const uint8_t* p = &fb[size_t(r) * stride + size_t(c) * d.dst];
                const bool inside = r >= y && r < y + height && c >= x && c < x + width;
                if (inside) {
                    const uint8_t* q = &theirs[size_t(r - y) * rowWidth * d.dst + size_t(c - x) * d.dst];
                    ASSERT_EQ(0, std::memcmp(p, q, d.dst == 4 ? 3 : 2)) << r << "," << c;
                } else {
                    ASSERT_EQ(0xEE, p[0]) << "written outside the rectangle at " << r << "," << c;
                }
            }
    }
}

} // namespace
