// DES (FIPS 46) block encryption, for the VNC authentication response only. The key schedule
// lives on the caller's stack for one call and is wiped before it returns.
#pragma once

#include <cstdint>
#include <span>

namespace pellam {

// Encrypts each 8-byte block of `blocks` in place (electronic codebook) with the 8-byte key;
// the key's bytes use the standard bit numbering (bit 1 is the most significant bit of byte 0).
// A trailing partial block is left as it is.
void desEncrypt(std::span<const uint8_t, 8> key, std::span<uint8_t> blocks);

}  // namespace pellam
