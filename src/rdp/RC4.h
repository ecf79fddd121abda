// RC4 keystream for standard RDP security (OpenSSL 3 keeps RC4 only in its legacy provider).
#pragma once

#include <bit>
#include <cstdint>

// Word-sized entries: byte loads and stores of the S-box cost more than words on current CPUs.
struct _rc4_state {
    uint32_t s[256];
    uint32_t i;
    uint32_t j;
};

// Schedules a key of key_len bytes (1 to 256).
void rc4_set_key(_rc4_state* rc4, const uint8_t* key, int key_len);
// Encrypts or decrypts n bytes from in to out (in and out may be the same bytes).
void rc4_crypt(_rc4_state* rc4, const uint8_t* in, uint8_t* out, int n);
// Wipes the cipher state.
void rc4_wipe(_rc4_state* rc4);

// Eight bytes of keystream, the first in the low byte, for a state whose next i is a multiple of 8
// (rc4_crypt brings it there and then runs on these blocks; code that interleaves RC4 with other
// work calls it directly). The block's eight S[i] are adjacent entries, and they are all loaded
// before the block stores anything: loaded one at a time after the previous byte's stores, each
// would wait for the address of its S[j] store, and the loop would run at the speed of that wait.
// When a byte's j falls on an entry still to come in the block (about one byte in 70), those
// entries are loaded again.
inline uint64_t rc4_block8(uint32_t* s, uint32_t& i, uint32_t& j) {
    const uint32_t base = (i + 1) & 0xFF;
    uint32_t* x = s + base;
    uint32_t v[8];
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) v[b] = x[b];
    uint64_t stream = 0;
#pragma GCC unroll 8
    for (int b = 0; b < 8; ++b) {
        const uint32_t si = v[b];
        j = (j + si) & 0xFF;
        const uint32_t sj = s[j];
        s[j] = si;
        x[b] = sj;
        // S[j] was one of the entries still to come in this block: take them again.
        if (static_cast<uint32_t>(j - base - b - 1) < static_cast<uint32_t>(7 - b)) [[unlikely]] {
#pragma GCC unroll 8
            for (int t = b + 1; t < 8; ++t) v[t] = x[t];
        }
        stream |= uint64_t{s[(si + sj) & 0xFF] & 0xFF} << (8 * b);
    }
    i = (i + 8) & 0xFF;
    if constexpr (std::endian::native == std::endian::big)
        stream = __builtin_bswap64(stream);
    return stream;
}
