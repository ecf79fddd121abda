/*
 * Builds the VNC authentication response. The password's characters are bit-reversed into a DES
 * key, the key encrypts the challenge in place, and the key is then wiped.
 */
#include "vnc/Handshaker.h"

#include <array>

#include <openssl/crypto.h>

#include "vnc/Des.h"

namespace pellam {

namespace {

// Mirrors the order of the bits; for example, 0x01 becomes 0x80 and 0x06 becomes 0x60.
uint8_t reverseBits(uint8_t b) {
    uint8_t out = 0;
    for (int i = 0; i < 8; ++i) out = static_cast<uint8_t>(out << 1 | ((b >> i) & 1));
    return out;
}

}  // namespace

Handshaker::Handshaker(ConsumerHost* cc) : DataConsumer(cc) {
    setExpectedLength(12);
    setState(0);
}

void Handshaker::encrypt(std::span<uint8_t, 16> challenge, std::u16string_view password) {
    std::array<uint8_t, 8> key{};
    for (std::size_t i = 0; i < key.size() && i < password.size(); ++i)
        key[i] = reverseBits(static_cast<uint8_t>(password[i] & 0xFF));
    desEncrypt(key, challenge);
    OPENSSL_cleanse(key.data(), key.size());
}

}  // namespace pellam
