/*
 * Encodes and decodes base64 through OpenSSL's block functions, which work on whole groups of four
 * characters only. Decoding therefore rejects unpadded or spaced text and corrects the length for
 * padding.
 */
#include "rendezvous/runtime/Base64.h"

#include <openssl/evp.h>

namespace pellam::rendezvous {

std::string base64Encode(std::string_view bytes)
{
    // Every three bytes, with the last group rounded up, take four characters; 4 bytes, for
    // example, need 8.
    std::string text(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(written));
    return text;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0 || text.find_first_of(" \t\r\n") != std::string_view::npos)
        return std::nullopt;
    std::string bytes(text.size() / 4 * 3, '\0');
    const int written = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (written < 0)
        return std::nullopt;
    // EVP_DecodeBlock counts padding as zero bytes; drop them.
    std::size_t size = static_cast<std::size_t>(written);
    // One trailing '=' removes one byte and "==" removes two: "QQ==" decodes to 3 bytes, then
    // resizes to 1.
    if (!text.empty() && text.back() == '=')
        --size;
    if (text.size() >= 2 && text[text.size() - 2] == '=')
        --size;
    bytes.resize(size);
    return bytes;
}

}  // namespace pellam::rendezvous
