// Base64 (RFC 4648, with padding) as XMPP's SASL exchange carries it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pellam::rendezvous {

std::string base64Encode(std::string_view bytes);
// The bytes, or nothing when text is not padded base64. White space is not allowed.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace pellam::rendezvous
