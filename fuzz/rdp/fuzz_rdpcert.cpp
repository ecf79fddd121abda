// The server certificate reader on arbitrary bytes, as the server security data and a licensing
// request carry it: a proprietary certificate or an X.509 chain, whose last certificate's RSA key
// is taken. The same bytes also go to the DER reader alone, as one certificate of a chain. A key
// that is taken must be one the client can use soundly, and then encrypts a client random, as the
// security exchange does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rdp/RDPCerts.h"
#include "rdp/RDPSecurity.h"

namespace {

constexpr int kCapacity = 512;        // the context's modulus buffer
constexpr int kMinModulusBytes = 64;  // a 512-bit key, the smallest a real server sends

// The index of the highest non-zero byte of a little-endian number, or -1 when it is zero.
int topByte(const uint8_t* le, uint32_t n) {
    int top = static_cast<int>(n) - 1;
    while (top >= 0 && le[top] == 0) --top;
    return top;
}

void encryptWith(const uint8_t* modulus, const _RSA_PUBLIC_KEY& key) {
    // Every key the reader yields fits the buffers that the security exchange sends from, has a
    // modulus as long as a 512-bit key or longer and an odd exponent above 1 (exponent 1 would
    // send the random as it is), and so takes the random.
    if (key.keylen >= kCapacity)
        std::abort();
    const int top = topByte(modulus, key.keylen);
    if (top < kMinModulusBytes - 1 || key.pubExp < 3 || key.pubExp % 2 == 0)
        std::abort();
    const uint8_t random[32] = {0x5A, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07};
    uint8_t encrypted[kCapacity];
    if (rdpc_rsa_encrypt_random(random, sizeof(random), modulus, key.keylen, key.pubExp,
                                encrypted) < 0)
        std::abort();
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
