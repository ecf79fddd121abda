// The client side of SASL SCRAM (RFC 5802, RFC 7677) without channel binding: builds the first
// message, answers the server's challenge with the proof, and checks the server's signature.
// Intermediate keys are wiped once used.
#pragma once

#include <string>
#include <string_view>

#include "rendezvous/runtime/SecretBytes.h"

namespace pellam::rendezvous {

class SaslScram {
public:
    enum class Hash { Sha1, Sha256 };

    // Iteration counts outside this range are refused: too few is weak, too many stalls the thread.
    static constexpr long kMinIterations = 4096;
    static constexpr long kMaxIterations = 1'000'000;

    // clientNonce: printable text without ','; empty for a fresh random one.
    SaslScram(Hash hash, std::string_view user, const SecretBytes& password, std::string clientNonce = {});

    static const char* mechanism(Hash hash);

    // "n,,n=user,r=nonce".
    std::string clientFirst() const;
    // The client's final message for the server's first one; empty when that cannot be accepted.
    std::string clientFinal(std::string_view serverFirst);
    // True when the server's final message carries the expected signature.
    bool verifyServerFinal(std::string_view serverFinal) const;

private:
    Hash m_hash;
    std::string m_user;
    SecretBytes m_password;
    std::string m_nonce;
    std::string m_expectedSignature;
};

}  // namespace pellam::rendezvous
