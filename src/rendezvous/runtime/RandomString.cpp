/*
 * Draws bytes from getrandom, maps each to one of 64 symbols, and wipes the raw bytes afterwards.
 */
#include "rendezvous/runtime/RandomString.h"

#include <cerrno>
#include <stdexcept>
#include <vector>

#include <openssl/crypto.h>
#include <sys/random.h>

namespace pellam::rendezvous {

std::string CreateRandomString(std::size_t length) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::vector<unsigned char> bytes(length);
    std::size_t filled = 0;
    // With length 0 the loop never runs and the result is empty.
    while (filled < length) {
        // getrandom may return fewer bytes than asked or be interrupted by a signal; the loop
        // retries on EINTR and continues from filled, and any other failure throws.
        const ssize_t n = getrandom(bytes.data() + filled, length - filled, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw std::runtime_error("the system's random source failed");
        filled += static_cast<std::size_t>(n);
    }
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i)
        text[i] = kAlphabet[bytes[i] & 63];  // 64 symbols: the low six bits are uniform
    OPENSSL_cleanse(bytes.data(), bytes.size());
    return text;
}

std::string CreateStanzaId() {
    return CreateRandomString(16);  // six bits a character
}

}  // namespace pellam::rendezvous
