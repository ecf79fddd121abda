#include "rdp/RC4.h"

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

void rc4_crypt(_rc4_state* rc4, const uint8_t* in, uint8_t* out, int n) {
    uint32_t i = rc4->i;
    uint32_t j = rc4->j;
    uint32_t* s = rc4->s;
    for (int k = 0; k < n; ++k) {
        i = (i + 1) & 0xFF;
        uint32_t si = s[i];
        j = (j + si) & 0xFF;
        uint32_t sj = s[j];
        s[i] = sj;
        s[j] = si;
        out[k] = static_cast<uint8_t>(in[k] ^ s[(si + sj) & 0xFF]);
    }
    rc4->i = i;
    rc4->j = j;
}

void rc4_wipe(_rc4_state* rc4) {
    OPENSSL_cleanse(rc4, sizeof(*rc4));
}
