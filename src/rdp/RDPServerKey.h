// Pinning of the server's RSA public key to a record. The pin covers the whole key: the 512-byte
// modulus field (little-endian, unused bytes zero) followed by the public exponent as a 32-bit
// little-endian value. A pin of the 512-byte modulus alone (what older records hold) still matches
// a key with that modulus and the usual exponent 65537, and is then to be saved in the full form.
// The certificate reader has already refused keys that cannot be used (RDPCerts.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace rdp_server_key {

inline constexpr std::size_t kModulusSize = 512;
inline constexpr std::size_t kPinSize = kModulusSize + 4;
inline constexpr uint32_t kUsualExponent = 65537;

enum class Verdict {
    Pin,      // nothing pinned yet: pin the key
    Same,     // the pinned key
    Upgrade,  // a modulus-only pin of this key: save the full form
    Changed,  // another key: ask the user
};

std::array<uint8_t, kPinSize> full_pin(std::span<const uint8_t, kModulusSize> modulus,
                                       uint32_t exponent);

Verdict check(std::span<const uint8_t> pinned, std::span<const uint8_t, kModulusSize> modulus,
              uint32_t exponent);

}  // namespace rdp_server_key
