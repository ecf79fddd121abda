// The MAC's inner SHA-1 and the RC4 of a PDU's body in one pass: SHA-1 over prefix + body + suffix,
// and RC4 over the body. Sealing hashes the plaintext and encrypts it; opening decrypts and hashes
// the result. With the processor's SHA-1 instructions (x86-64's SHA extensions, ARMv8's SHA1
// instructions) each block's rounds run between the RC4 steps of other body bytes, so that they
// cost little beside RC4's serial S-box chain; elsewhere the same work runs as two passes
// (OpenSSL's SHA-1, then or after our RC4).
#pragma once

#include <cstdint>

#include "rdp/Hashes.h"
#include "rdp/RC4.h"

enum class sha1_rc4_mode { seal, open };

// prefix: at most 64 bytes; suffix: at most 4 (absent: null data). When sealing, in and out do not
// overlap; when opening, they are the same bytes or do not overlap.
void sha1_rc4(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
              const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode);

// The two ways sha1_rc4 runs, for tests: the portable one, and, on processors that may have SHA-1
// instructions, the one-pass one (only where sha1_rc4_have_sha_instructions(), checked at run
// time).
void sha1_rc4_portable(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix, _rc4_state* rc4,
                       const uint8_t* in, uint8_t* out, int n, sha1_rc4_mode mode);
#if defined(__x86_64__) || defined(__aarch64__)
bool sha1_rc4_have_sha_instructions();
void sha1_rc4_sha_instructions(uint8_t sha[20], rdpc_bytes prefix, rdpc_bytes suffix,
                               _rc4_state* rc4, const uint8_t* in, uint8_t* out, int n,
                               sha1_rc4_mode mode);
#endif
