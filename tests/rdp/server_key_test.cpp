// Pinning the server's public key: the pin is the whole key (modulus and exponent); an older pin of
// the modulus alone still matches the usual exponent and is then upgraded.
#include <vector>

#include <gtest/gtest.h>

#include "rdp/RDPServerKey.h"

namespace {

using rdp_server_key::Verdict;

TEST(ServerKeyPin, Verdicts) {
    std::array<uint8_t, rdp_server_key::kModulusSize> modulus{};
    for (std::size_t i = 0; i < 64; ++i)
        modulus[i] = static_cast<uint8_t>(i * 7 + 1);  // a 512-bit key; the rest stays zero
    const auto full = rdp_server_key::full_pin(modulus, 65537);
    const std::vector<uint8_t> pinFull(full.begin(), full.end());
    const std::vector<uint8_t> pinModulus(modulus.begin(), modulus.end());
    std::vector<uint8_t> otherModulus = pinModulus;
    otherModulus[3] ^= 0x40;
    std::vector<uint8_t> otherExponent = pinFull;
    otherExponent[rdp_server_key::kModulusSize] = 3;  // the same modulus with exponent 3

    const struct {
        const char* why;
        std::vector<uint8_t> pinned;
        uint32_t exponent;
        Verdict expected;
    } kCases[] = {
        {"nothing pinned: pin", {}, 65537, Verdict::Pin},
        {"the pinned key", pinFull, 65537, Verdict::Same},
        {"the pinned modulus with another exponent", pinFull, 3, Verdict::Changed},
        {"a pin with another exponent, this key's modulus", otherExponent, 65537, Verdict::Changed},
        {"an older modulus-only pin, usual exponent: upgrade", pinModulus, 65537, Verdict::Upgrade},
        {"an older modulus-only pin, another exponent", pinModulus, 3, Verdict::Changed},
        {"an older pin of another modulus", otherModulus, 65537, Verdict::Changed},
        {"a pin one byte short of the full form",
         {pinFull.begin(), pinFull.end() - 1},
         65537,
         Verdict::Changed},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(c.expected, rdp_server_key::check(c.pinned, modulus, c.exponent));
    }
    // The full form is the modulus field followed by the exponent, little-endian.
    EXPECT_EQ(516u, full.size());
    EXPECT_EQ((std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00}),
              std::vector<uint8_t>(full.end() - 4, full.end()));
}

}  // namespace
