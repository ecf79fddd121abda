// The client side of SASL SCRAM on a server's first and final messages, as they are after base64
// (the client target reaches them through the stream, where base64 hides most mutations).
//
// Input: one byte (bit 0: SHA-256, else SHA-1), then the server-first message, 0xFF, the
// server-final message. The client is RFC 5802's (SHA-1) or RFC 7677's (SHA-256) example client,
// with its nonce, so those RFCs' exchanges make seeds that succeed.
//
// Beyond not crashing: a final message goes out only for a server nonce that extends the client's,
// and carries that nonce and a proof of the hash's size; a server signature is accepted only after
// such a final message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "rendezvous/runtime/Base64.h"
#include "rendezvous/xmpp/SaslScram.h"

namespace {

using pellam::rendezvous::SaslScram;
using pellam::rendezvous::SecretBytes;

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const bool sha256 = data[0] & 1;
    const std::string nonce = sha256 ? "rOprNGfwEbeRWgbNEkqO" : "fyko+d2lbbFgONRv9qkxdawL";
    SaslScram scram(sha256 ? SaslScram::Hash::Sha256 : SaslScram::Hash::Sha1, "user",
                    SecretBytes("pencil"), nonce);
    const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = std::min(input.find('\xff'), input.size());
    const std::string_view serverFirst = input.substr(0, split);
    const std::string_view serverFinal = input.substr(std::min(split + 1, input.size()));

    check(!scram.verifyServerFinal(serverFinal));
    const std::string clientFinal = scram.clientFinal(serverFirst);
    if (clientFinal.empty()) {
        check(!scram.verifyServerFinal(serverFinal));
        return 0;
    }
    const std::size_t proofAt = clientFinal.rfind(",p=");
    check(clientFinal.starts_with("c=biws,r=" + nonce) && proofAt != std::string::npos);
    const std::string_view serverNonce =
        std::string_view(clientFinal).substr(9, proofAt - 9);  // after "c=biws,r="
    check(serverNonce.size() > nonce.size() &&
          serverFirst.find("r=" + std::string(serverNonce)) != std::string_view::npos);
    const auto proof = pellam::rendezvous::base64Decode(clientFinal.substr(proofAt + 3));
    check(proof && proof->size() == (sha256 ? 32u : 20u));
    scram.verifyServerFinal(serverFinal);
    return 0;
}
