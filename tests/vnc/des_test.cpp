/*
 * Checks desEncrypt against published DES vectors and against its handling of whole and partial
 * blocks. It then checks Handshaker::encrypt, the VNC authentication response, against
 * libvncclient's reference and against the rules for turning a password into a key. Hex strings
 * become byte arrays through hex8, and challenge supplies the same 16 bytes to every case.
 */
#include "vnc/Des.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "LibVncReference.h"
#include "vnc/Handshaker.h"

namespace pellam {
namespace {

// Reads the first 16 hex digits two at a time, so "4E6F..." gives 0x4E, 0x6F; std::stoul throws on
// a pair that is not hex.
std::array<uint8_t, 8> hex8(const char* hex) {
    std::array<uint8_t, 8> out{};
    for (std::size_t i = 0; i < 8; ++i)
        out[i] = static_cast<uint8_t>(std::stoul(std::string(hex + 2 * i, 2), nullptr, 16));
    return out;
}

TEST(Des, StandardVectors) {
    const struct {
        const char* why;
        const char* key;
        const char* plain;
        const char* cipher;
    } kCases[] = {
        {"the worked example of the standard's tutorials", "133457799BBCDFF1", "0123456789ABCDEF",
         "85E813540F0AB405"},
        {"a block that encrypts to zero", "0E329232EA6D0D73", "8787878787878787",
         "0000000000000000"},
        {"\"Now is t\"", "0123456789ABCDEF", "4E6F772069732074", "3FA40E8A984D4815"},
        {"parity bits are ignored: same key with the low bits flipped", "0022446688AACCEE",
         "4E6F772069732074", "3FA40E8A984D4815"},
    };
    // The fourth key differs from the third only in bit 0 of each byte (0x00 against 0x01, 0x22
    // against 0x23, and so on), so equal ciphers show that those bits do not enter the key.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        auto block = hex8(c.plain);
        desEncrypt(hex8(c.key), block);
        EXPECT_EQ(hex8(c.cipher), block);
    }
}

// 19 bytes hold two whole blocks of the same plaintext and a 3-byte tail. Both blocks encrypt to
// the same cipher, so each is enciphered on its own with no chaining, and the tail byte 0xAA
// survives.
TEST(Des, EncryptsEveryWholeBlockAndLeavesATailAlone) {
    std::array<uint8_t, 19> bytes{};
    const auto plain = hex8("0123456789ABCDEF");
    std::copy(plain.begin(), plain.end(), bytes.begin());
    std::copy(plain.begin(), plain.end(), bytes.begin() + 8);
    bytes[16] = 0xAA;
    desEncrypt(hex8("133457799BBCDFF1"), bytes);
    const auto cipher = hex8("85E813540F0AB405");
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), bytes.begin()));
    EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), bytes.begin() + 8));
    EXPECT_EQ(0xAA, bytes[16]);
}

std::array<uint8_t, 16> challenge() {
    std::array<uint8_t, 16> c;
    // i * 37 + 11 wraps at 256; for example, i = 7 gives 270, which is stored as 14.
    for (std::size_t i = 0; i < c.size(); ++i) c[i] = static_cast<uint8_t>(i * 37 + 11);
    return c;
}

TEST(VncAuthentication, MatchesLibvncclientResponse) {
    // Not the empty password: its all-zero key is a weak DES key, which the reference's cipher
    // library refuses (it then leaves the challenge as it was).
    for (const char* password : {"a", "secret", "12345678", "pass word!"}) {
        SCOPED_TRACE(password);
        auto ours = challenge();
        auto theirs = challenge();
        const std::string narrow(password);
        // Each char is widened to one char16_t, so the 10-character "pass word!" checks that both
        // sides agree on passwords longer than eight characters.
        Handshaker::encrypt(ours, std::u16string(narrow.begin(), narrow.end()));
        test::referenceVncResponse(theirs.data(), password);
        EXPECT_EQ(theirs, ours);
    }
}

TEST(VncAuthentication, KeyRules) {
    const auto response = [](std::u16string password) {
        auto c = challenge();
        Handshaker::encrypt(c, password);
        return c;
    };
    // Only the first eight characters form the key, and shorter passwords are padded with zero
    // bytes, as the explicit NULs in the last case show; letter case still matters.
    EXPECT_EQ(response(u"password"), response(u"password and more"));
    EXPECT_EQ(response(u"pa\u0073s"), response(u"pa\u0173s"));  // only the low byte counts
    EXPECT_NE(response(u"pass"), response(u"pasS"));
    EXPECT_EQ(response(u"ab"), response(std::u16string(u"ab\0\0", 4)));
}

}  // namespace
}  // namespace pellam
