/*
 * Percent-encodes one query value byte by byte, in the form-encoding style where a space becomes
 * '+'.
 */
#include "rendezvous/config/UrlEncode.h"

namespace pellam::rendezvous {

std::string UrlEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    static constexpr std::string_view kUnreserved = "-_.!~*'()";
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        // The byte is taken as unsigned so that bytes above 0x7F index kHex correctly: 0xC3
        // becomes "%C3", and '&' becomes "%26".
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            kUnreserved.find(c) != std::string_view::npos) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace pellam::rendezvous
