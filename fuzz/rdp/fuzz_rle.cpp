// RLE and raw bitmap decoding at every supported depth pair and arbitrary sizes. The destination is
// allocated to the exact size of the rectangle, so any write outside it is caught.
//
// Input: 6 parameter bytes, then the bitmap data.
//   [0] bits 0-1 depth pair (8->32, 16->16, 24->32, or an unsupported pair), bit 2 raw instead of RLE
//   [1..2] width - 1 (9 bits), [3] extra pixels per source row (0-31)
//   [4..5] height (9 bits), bits 10-12 of the u16 at [4] extra destination pixels per row
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rdp/RleDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6)
        return 0;
    static const struct {
        int dst, src;
    } kPairs[] = {{4, 1}, {2, 2}, {4, 3}, {4, 2}};
    static const std::array<uint32_t, 256> palette = [] {
        std::array<uint32_t, 256> p{};
        for (uint32_t i = 0; i < 256; ++i)
            p[i] = (i << 24) | (i * 0x010101u);
        return p;
    }();
    const auto pair = kPairs[data[0] & 3];
    const bool raw = data[0] & 4;
    const int width = 1 + ((data[1] | (data[2] << 8)) & 0x1FF);
    const int rowWidth = width + (data[3] & 31);
    const int word = data[4] | (data[5] << 8);
    const int height = word & 0x1FF;
    const int stride = (width + ((word >> 10) & 7)) * pair.dst;
    const size_t dstSize = height == 0 ? 0 : size_t(height - 1) * stride + size_t(width) * pair.dst;
    // Not zero-filled: the decoder reads back only what it wrote, and the fill would dominate.
    const std::unique_ptr<uint8_t[]> buffer(new uint8_t[dstSize]);
    const std::span<uint8_t> dst(buffer.get(), dstSize);
    const std::span<const uint8_t> src(data + 6, size - 6);
    if (raw)
        rdpc_bio_rle_copy_bitmap_in_place(pair.dst, pair.src, palette, dst, stride, width, height, src, rowWidth);
    else
        rdpc_bio_rle_decode_in_place(pair.dst, pair.src, palette, dst, stride, width, height, src, rowWidth);
    return 0;
}
