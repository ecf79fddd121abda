#include "rdp/RC4.h"

#include <bit>
#include <cstring>
#include <utility>

#include <openssl/crypto.h>

void rc4_set_key(_rc4_state* rc4, const uint8_t* key, int key_len) {
    for (int k = 0; k < 256; ++k) rc4->s[k] = static_cast<uint8_t>(k);
    uint8_t j = 0;
    for (int k = 0; k < 256; ++k) {
        j = static_cast<uint8_t>(j + rc4->s[k] + key[k % key_len]);
        std::swap(rc4->s[k], rc4->s[j]);
    }
    rc4->i = 0;
    rc4->j = 0;
}

// Eight bytes of keystream per block, gathered in a word and applied to the input with one load,
// one xor and one store. A block starts where the next i is a multiple of 8, so that its eight
// S[i] are adjacent entries, and they are all loaded before the block stores anything: loaded one
// at a time after the previous byte's stores, each would wait for the address of its S[j] store,
// and the loop would run at the speed of that wait. When a byte's j falls on an entry still to
// come in the block (about one byte in 70), those entries are loaded again.
void rc4_crypt(_rc4_state* rc4, const uint8_t* in, uint8_t* out, int n) {
    uint32_t i = rc4->i;
    uint32_t j = rc4->j;
    uint32_t* s = rc4->s;
    const auto byte = [&]() -> uint32_t {
        i = (i + 1) & 0xFF;
        const uint32_t si = s[i];
        j = (j + si) & 0xFF;
        const uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        return s[(si + sj) & 0xFF] & 0xFF;
    };
    int k = 0;
    for (; k < n && ((i + 1) & 7) != 0; ++k) out[k] = static_cast<uint8_t>(in[k] ^ byte());
    for (; k + 8 <= n; k += 8) {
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
            if (static_cast<uint32_t>(j - base - b - 1) < static_cast<uint32_t>(7 - b))
                [[unlikely]] {
#pragma GCC unroll 8
                for (int t = b + 1; t < 8; ++t) v[t] = x[t];
            }
            stream |= uint64_t{s[(si + sj) & 0xFF] & 0xFF} << (8 * b);
        }
        i = (i + 8) & 0xFF;
        if constexpr (std::endian::native == std::endian::big)
            stream = __builtin_bswap64(stream);
        uint64_t w;
        std::memcpy(&w, in + k, 8);
        w ^= stream;
        std::memcpy(out + k, &w, 8);
    }
    for (; k < n; ++k) out[k] = static_cast<uint8_t>(in[k] ^ byte());
    rc4->i = i;
    rc4->j = j;
}

void rc4_wipe(_rc4_state* rc4) {
    OPENSSL_cleanse(rc4, sizeof(*rc4));
}
