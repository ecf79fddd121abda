// The client's part of the Remote Framebuffer handshake that the session would run before the
// updater takes over; it starts by waiting for the 12-byte protocol-version message, and holds the
// VNC authentication response.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/bytes/DataConsumer.h"

namespace pellam {

class Handshaker : public DataConsumer {
public:
    explicit Handshaker(ConsumerHost* cc);

    // Replaces the 16-byte challenge by the VNC authentication response: DES of each 8-byte half
    // with a key of the password's first eight characters (low byte of each, zero-padded), each key
    // byte bit-reversed. The key is wiped before returning.
    static void encrypt(std::span<uint8_t, 16> challenge, std::u16string_view password);
};

}  // namespace pellam
