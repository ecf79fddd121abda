// MPPC decompression of two packets in a row over one history (so the second can refer into the
// first and wrap around after an at-front flag).
//
// Input: 8 parameter bytes, then the packets.
//   [0] flags of the first packet (low 3 bits), [1] flags of the second
//   [2..3] starting history position, [4..5] expected length of the first packet (u16 + 1 when
//   bit 0 of [0] >> 3 is set, so that 65,536 is reachable), [6..7] length of the first packet's data;
//   the second packet is the rest and expects the same length.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "rdp/MPPCDecomp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8)
        return 0;
    static auto decomp = std::make_unique<_mppc_decomp>();
    mppc_init(decomp.get());
    for (int i = 0; i < kMppcHistorySize; i += 251)
        decomp->hist[i] = uint8_t(i);  // some history that a wrapped copy can find
    decomp->histptr = uint32_t(data[2] | (data[3] << 8));
    const int expected = (data[4] | (data[5] << 8)) + ((data[0] >> 3) & 1);
    const size_t firstLength = std::min<size_t>(size_t(data[6] | (data[7] << 8)), size - 8);
    const std::span<const uint8_t> first(data + 8, firstLength);
    const std::span<const uint8_t> second(data + 8 + firstLength, size - 8 - firstLength);
    const uint8_t* out = nullptr;
    if (mppc_decompress(decomp.get(), first, expected, data[0] & 7, &out) == 1) {
        volatile uint8_t sink = expected > 0 ? out[expected - 1] : 0;
        (void)sink;
    }
    if (mppc_decompress(decomp.get(), second, expected, data[1] & 7, &out) == 1) {
        volatile uint8_t sink = expected > 0 ? out[expected - 1] : 0;
        (void)sink;
    }
    return 0;
}
