// MPPC bulk decompression, the 64K variant used by RDP 5 (MS-RDPBCGR 3.1.8). The history is the
// output: every decompressed packet lands in `hist` at `histptr`, and the caller parses it there.
#pragma once

#include <cstdint>
#include <span>

constexpr int kMppcHistorySize = 65536;

// The decompressor of one connection, kept in its context.
struct _mppc_decomp {
    uint8_t hist[kMppcHistorySize];
    uint32_t histptr;  // where the next output goes
    // The bytes the packet being decompressed overwrites, as they were before it.
    uint8_t ahead[kMppcHistorySize];
};

// Flags as the share layer derives them from compressedType: (compressedType >> 6) | 4.
enum : int {
    MPPC_FLAG_AT_FRONT = 0x01,    // output restarts at the start of the history, which is kept
    MPPC_FLAG_FLUSHED = 0x02,     // the history is zero-filled first
    MPPC_FLAG_COMPRESSED = 0x04,  // the data is compressed
};

// Zero-fills the history and its position. Also what a flushed packet does, compressed or not.
void mppc_init(_mppc_decomp* decomp);

// Decompresses one packet. `flags` as above; a flushed flag clears the history before anything
// else, even when the packet then fails. Without the compressed flag: -1 (a plain packet is parsed
// where it is; the caller applies a flush with mppc_init). On success (1) exactly expected_length
// bytes start at *out, inside decomp->hist, and histptr stands after them. A copy whose source
// falls before the start of the history wraps around to its end once (the bytes an at-front packet
// left there). Fails (-1) when the output would pass the end of the history, a copy source lies
// before the start even after wrapping or runs past the end, the bits are malformed, or the output
// length differs from expected_length.
int mppc_decompress(_mppc_decomp* decomp, std::span<const uint8_t> data, int expected_length,
                    int flags, const uint8_t** out);
