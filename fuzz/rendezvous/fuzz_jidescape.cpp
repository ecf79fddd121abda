// The JID node escaper and the log sanitiser on arbitrary bytes. The first byte picks how many of
// the rest form a node name; the remainder is one direction of traffic cut into chunks at the
// positions its own bytes suggest. Beyond not crashing: the escaped node decodes back to the
// lower-cased node and holds none of the escaped characters bare; sanitised pieces are bounded and
// never show a SASL element; masking keeps the length of the text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rendezvous/xmpp/EscapeJidNode.h"
#include "rendezvous/xmpp/LogSanitizer.h"

namespace {

using pellam::rendezvous::LogDirection;
using pellam::rendezvous::LogSanitizer;
using pellam::rendezvous::StreamLogSplitter;

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void checkEscape(std::string_view node) {
    const std::string escaped = pellam::rendezvous::EscapeJidNode(std::string(node));
    if (escaped.find_first_of(" \"&'/:<>@") != std::string::npos)
        std::abort();
    std::string decoded;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] != '\\') {
            decoded += escaped[i];
            continue;
        }
        if (i + 2 >= escaped.size())
            std::abort();  // a backslash always starts a whole escape
        const int high = hexValue(escaped[i + 1]);
        const int low = hexValue(escaped[i + 2]);
        if (high < 0 || low < 0)
            std::abort();
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    std::string lowered(node);
    for (char& c : lowered) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (decoded != lowered)
        std::abort();
}

void checkSanitizer(std::string_view traffic, LogDirection direction) {
    LogSanitizer sanitizer(direction);
    std::size_t at = 0;
    while (at < traffic.size()) {
        // Chunk lengths from the traffic itself, 1 to 64 bytes.
        const std::size_t length = std::min<std::size_t>(
            traffic.size() - at, 1 + (static_cast<uint8_t>(traffic[at]) & 63));
        for (const std::string& piece : sanitizer.sanitize(traffic.substr(at, length), "me@hq")) {
            if (piece.size() > StreamLogSplitter::kMaxPieceBytes ||
                piece.find("urn:ietf:params:xml:ns:xmpp-sasl") != std::string::npos)
                std::abort();
        }
        at += length;
    }
    std::string text(traffic);
    LogSanitizer::CensorEmailAddresses(text, "me@hq");
    if (text.size() != traffic.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t nodeLength = std::min<std::size_t>(data[0], size - 1);
    const std::string_view node(reinterpret_cast<const char*>(data + 1), nodeLength);
    const std::string_view traffic(reinterpret_cast<const char*>(data + 1 + nodeLength),
                                   size - 1 - nodeLength);
    checkEscape(node);
    checkSanitizer(traffic, LogDirection::Input);
    checkSanitizer(traffic, LogDirection::Output);
    return 0;
}
