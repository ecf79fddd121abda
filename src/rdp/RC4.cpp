#include "rdp/RC4.h"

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

// Byte by byte until the next i is a multiple of 8, then eight bytes of keystream per block,
// applied to the input with one load, one xor and one store.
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
        uint64_t w;
        std::memcpy(&w, in + k, 8);
        w ^= rc4_block8(s, i, j);
        std::memcpy(out + k, &w, 8);
    }
    for (; k < n; ++k) out[k] = static_cast<uint8_t>(in[k] ^ byte());
    rc4->i = i;
    rc4->j = j;
}

void rc4_wipe(_rc4_state* rc4) {
    OPENSSL_cleanse(rc4, sizeof(*rc4));
}
