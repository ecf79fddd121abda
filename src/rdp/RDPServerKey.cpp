/*
 * Builds the 516-byte pin of a server key and checks a stored pin against a key. The stored pin
 * may be empty, equal to the full pin, or a bare 512-byte modulus that is accepted only with
 * exponent 65537.
 */
#include "rdp/RDPServerKey.h"

#include <algorithm>

namespace rdp_server_key {

std::array<uint8_t, kPinSize> full_pin(std::span<const uint8_t, kModulusSize> modulus,
                                       uint32_t exponent) {
    std::array<uint8_t, kPinSize> pin{};
    std::copy(modulus.begin(), modulus.end(), pin.begin());
    // The exponent follows the modulus as four little-endian bytes, so 65537 (0x00010001) appends
    // 01 00 01 00.
    for (int i = 0; i < 4; ++i) pin[kModulusSize + i] = static_cast<uint8_t>(exponent >> (8 * i));
    return pin;
}

Verdict check(std::span<const uint8_t> pinned, std::span<const uint8_t, kModulusSize> modulus,
              uint32_t exponent) {
    if (pinned.empty())
        return Verdict::Pin;
    const auto full = full_pin(modulus, exponent);
    if (std::ranges::equal(pinned, full))
        return Verdict::Same;
    if (pinned.size() == kModulusSize && exponent == kUsualExponent &&
        std::ranges::equal(pinned, modulus))
        return Verdict::Upgrade;
    return Verdict::Changed;
}

}  // namespace rdp_server_key
