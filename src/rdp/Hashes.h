// SHA-1 and MD5 over a few runs of bytes, for standard RDP security's keys and MACs, the licence's
// keys and MACs, and the one-pass SHA-1 and RC4 of a PDU's body.
#pragma once

#include <cstdint>

// One run of bytes of a gathered body.
struct rdpc_bytes {
    const uint8_t* data;
    int length;
};

// SHA-1 over up to five runs of bytes (absent ones: null data), MD5 over up to three.
void hash_sha1(uint8_t out[20], rdpc_bytes a, rdpc_bytes b = {}, rdpc_bytes c = {},
               rdpc_bytes d = {}, rdpc_bytes e = {});
void hash_md5(uint8_t out[16], rdpc_bytes a, rdpc_bytes b = {}, rdpc_bytes c = {});
