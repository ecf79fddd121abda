// MD5 for standard RDP security's MACs and key derivation. Its state can be copied at any point and
// resumed: the MAC hashes the same key and pad block first for every PDU, so that block is hashed
// once per key and each PDU starts from a copy of the state after it.
#pragma once

#include <cstddef>
#include <cstdint>

struct _md5_state {
    uint32_t h[4];
    uint64_t length;  // bytes taken so far
    uint8_t pending[64];  // the bytes of an incomplete block, length % 64 of them
};

void md5_init(_md5_state* md5);
void md5_update(_md5_state* md5, const uint8_t* data, size_t n);
// Writes the 16-byte digest; the state is left spent (init it again to reuse it).
void md5_final(_md5_state* md5, uint8_t out[16]);
