// The server certificate reader on arbitrary bytes, as the server security data and a licensing
// request carry it: a proprietary certificate or an X.509 chain, whose last certificate's RSA key
// is taken. The same bytes also go to the DER reader alone, as one certificate of a chain. A key
// that is taken then encrypts a client random, as the security exchange does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rdp/RDPCerts.h"
#include "rdp/RDPSecurity.h"

namespace {

constexpr int kCapacity = 512;  // the context's modulus buffer
constexpr int kPadding = 8;     // zero bytes after the modulus

void encryptWith(const uint8_t* modulus, const _RSA_PUBLIC_KEY& key) {
    // Every key the reader yields fits the buffers that the security exchange sends from.
    if (key.keylen <= kPadding || key.keylen >= kCapacity)
        std::abort();
    const uint8_t random[32] = {0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    uint8_t encrypted[kCapacity];
    rdpc_rsa_encrypt_random(random, sizeof(random), modulus, key.keylen, key.pubExp, encrypted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);  // the cursor reads through a mutable pointer
    _safe_buffer in;
    sb_init_read(&in, bytes.data(), static_cast<int32_t>(bytes.size()));
    uint8_t modulus[kCapacity];
    _RSA_PUBLIC_KEY key{};
    if (parse_server_rsa_certificate(&in, modulus, kCapacity, &key) > 0)
        encryptWith(modulus, key);

    int modulusLength = 0;
    uint32_t exponent = 0;
    if (x509_public_key(bytes.data(), static_cast<int>(bytes.size()), modulus, kCapacity,
                        &modulusLength, &exponent) > 0 &&
        (modulusLength <= 1 || modulusLength >= kCapacity))
        std::abort();
    return 0;
}
