// RC4 keystream for standard RDP security (OpenSSL 3 keeps RC4 only in its legacy provider).
#pragma once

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
