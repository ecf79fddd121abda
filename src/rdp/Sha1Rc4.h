// The MAC's inner SHA-1 and the RC4 of a PDU's body in one pass: SHA-1 over prefix + body + suffix,
// and RC4 over the body. Sealing hashes the plaintext and encrypts it; opening decrypts and hashes
// the result. With the CPU's SHA extensions each block's rounds run between the RC4 steps of other
// body bytes, so that they cost little beside RC4's serial S-box chain; elsewhere the same work
// runs as two passes (OpenSSL's SHA-1, then or after our RC4).
#pragma once

#include <cstdint>

#include "rdp/Hashes.h"
#include "rdp/RC4.h"

enum class sha1_rc4_mode { seal, open };

// prefix: at most 64 bytes; suffix: at most 4 (absent: null data). When sealing, in and out do not
// overlap; when opening, they are the same bytes or do not overlap.
void sha1_rc4(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
              const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode);

// The two ways sha1_rc4 runs, for tests: the portable one, and the one-pass one (only where
// sha1_rc4_have_shani()).
void sha1_rc4_portable(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
                       const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode);
void sha1_rc4_shani(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
                    const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode);
bool sha1_rc4_have_shani();
