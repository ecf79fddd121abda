/*
 * The constructor escapes the user name and picks the client nonce. clientFinal rebuilds
 * clientFirst to form the auth message. clientFinal must succeed before verifyServerFinal can
 * pass, because it stores the expected server signature. All keys live in self-wiping Key objects
 * on the stack, so they are wiped when clientFinal returns on any path.
 */
#include "rendezvous/xmpp/SaslScram.h"

#include <array>
#include <charconv>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "rendezvous/runtime/Base64.h"
#include "rendezvous/runtime/RandomString.h"

namespace pellam::rendezvous {

namespace {

// A digest-sized key that wipes itself.
class Key {
public:
    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // OPENSSL_cleanse is used so the wipe is not optimised away as a dead store.
    ~Key() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
    // Only the first size bytes are meaningful; size is set by whichever call filled bytes.
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), size}; }

    std::array<unsigned char, EVP_MAX_MD_SIZE> bytes{};
    unsigned size = 0;
};

const EVP_MD* digest(SaslScram::Hash hash)
{
    return hash == SaslScram::Hash::Sha1 ? EVP_sha1() : EVP_sha256();
}

void hmac(const EVP_MD* md, std::string_view key, std::string_view data, Key& out)
{
    HMAC(md, key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()), data.size(),
         out.bytes.data(), &out.size);
}

// The saslname form of a user name: '=' and ',' escaped.
std::string saslName(std::string_view user)
{
    std::string result;
    for (const char c : user) {
        // Example: user "a=b,c" becomes "a=3Db=2Cc".
        if (c == '=')
            result += "=3D";
        else if (c == ',')
            result += "=2C";
        else
            result += c;
    }
    return result;
}

// The value of "key=" among the comma-separated attributes of a SCRAM message.
std::optional<std::string_view> attribute(std::string_view message, char key)
{
    // Items are split at commas; an item counts only when it starts with the key and '=', so
    // "r=abc" gives "abc" for key 'r'. The first match wins, and an absent key gives nullopt.
    while (!message.empty()) {
        const auto comma = message.find(',');
        const std::string_view item = message.substr(0, comma);
        if (item.size() >= 2 && item[0] == key && item[1] == '=')
            return item.substr(2);
        if (comma == std::string_view::npos)
            break;
        message.remove_prefix(comma + 1);
    }
    return std::nullopt;
}

}  // namespace

// The user name is stored already escaped, so clientFirst can splice it in directly.
SaslScram::SaslScram(Hash hash, std::string_view user, const SecretBytes& password, std::string clientNonce)
    : m_hash(hash), m_user(saslName(user)), m_password(password),
      m_nonce(clientNonce.empty() ? CreateRandomString(32) : std::move(clientNonce))
{
}

const char* SaslScram::mechanism(Hash hash)
{
    return hash == Hash::Sha1 ? "SCRAM-SHA-1" : "SCRAM-SHA-256";
}

std::string SaslScram::clientFirst() const
{
    // The leading "n,," is the GS2 header: no channel binding and no authorisation identity.
    return "n,,n=" + m_user + ",r=" + m_nonce;
}

std::string SaslScram::clientFinal(std::string_view serverFirst)
{
    // A mandatory extension ("m=") that the client does not know fails the exchange.
    if (serverFirst.starts_with("m="))
        return {};
    const auto nonce = attribute(serverFirst, 'r');
    const auto salt64 = attribute(serverFirst, 's');
    const auto iterationsText = attribute(serverFirst, 'i');
    // The server nonce must extend the client's, starting with it and being strictly longer. With
    // client "abc", the server nonce "abcXYZ" passes, while "abc" or "xbcXYZ" fails.
    if (!nonce || !salt64 || !iterationsText || !nonce->starts_with(m_nonce) || nonce->size() == m_nonce.size())
        return {};
    const auto salt = base64Decode(*salt64);
    long iterations = 0;
    const auto parsed =
        std::from_chars(iterationsText->data(), iterationsText->data() + iterationsText->size(), iterations);
    // The salt must decode and be non-empty, and the count must be digits only, with nothing after
    // them, within the class range: "4096" passes, "4096x" or "100" fails.
    if (!salt || salt->empty() || parsed.ec != std::errc() || parsed.ptr != iterationsText->data() + iterationsText->size() ||
        iterations < kMinIterations || iterations > kMaxIterations)
        return {};

    const EVP_MD* md = digest(m_hash);
    Key salted;
    // The derived key is exactly one digest long: 20 bytes for SHA-1, 32 for SHA-256.
    salted.size = static_cast<unsigned>(EVP_MD_get_size(md));
    if (PKCS5_PBKDF2_HMAC(m_password.view().data(), static_cast<int>(m_password.size()),
                          reinterpret_cast<const unsigned char*>(salt->data()), static_cast<int>(salt->size()),
                          static_cast<int>(iterations), md, static_cast<int>(salted.size), salted.bytes.data()) != 1)
        return {};
    Key clientKey, storedKey, clientSignature, serverKey, serverSignature;
    hmac(md, salted.view(), "Client Key", clientKey);
    EVP_Digest(clientKey.bytes.data(), clientKey.size, storedKey.bytes.data(), &storedKey.size, md, nullptr);
    // The final message without its proof is also the last part of the auth message, so the proof
    // signs exactly what is sent.
    const std::string withoutProof = "c=biws,r=" + std::string(*nonce);
    const std::string authMessage =
        clientFirst().substr(3) + "," + std::string(serverFirst) + "," + withoutProof;
    hmac(md, storedKey.view(), authMessage, clientSignature);
    Key proof;
    proof.size = clientKey.size;
    // The proof is ClientKey XOR ClientSignature, byte by byte over one digest length.
    for (unsigned i = 0; i < proof.size; ++i)
        proof.bytes[i] = clientKey.bytes[i] ^ clientSignature.bytes[i];
    hmac(md, salted.view(), "Server Key", serverKey);
    hmac(md, serverKey.view(), authMessage, serverSignature);
    // The signature is kept base64-encoded so verifyServerFinal can compare text with text.
    m_expectedSignature = base64Encode(serverSignature.view());
    return withoutProof + ",p=" + base64Encode(proof.view());
}

bool SaslScram::verifyServerFinal(std::string_view serverFinal) const
{
    const auto signature = attribute(serverFinal, 'v');
    // An empty expected signature means clientFinal never got this far, so nothing verifies;
    // CRYPTO_memcmp compares in constant time once the lengths match.
    return !m_expectedSignature.empty() && signature && signature->size() == m_expectedSignature.size() &&
           CRYPTO_memcmp(signature->data(), m_expectedSignature.data(), signature->size()) == 0;
}

}  // namespace pellam::rendezvous
