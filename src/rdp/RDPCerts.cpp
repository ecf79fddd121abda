#include "rdp/RDPCerts.h"

#include <cstring>

#include "rdp/BerReader.h"
#include "rdp/RDPCore.h"

namespace {

constexpr uint32_t kRsa1Magic = 0x31415352;  // "RSA1"
constexpr uint16_t kBlobRsaKey = 6;
constexpr uint16_t kBlobRsaSignature = 8;
constexpr int kModulusPadding = 8;  // zero bytes that follow the modulus
// The smallest key a real server sends is a 512-bit proprietary one, but its modulus need not
// have its top bit set: xrdp's keys often have 511 bits. So the bound is the length in bytes
// that a 512-bit key takes.
constexpr int kMinModulusBytes = 64;

// The bytes of a little-endian number of n bytes, up to its highest non-zero one.
int significant_bytes(const uint8_t* le, int n) {
    while (n > 0 && le[n - 1] == 0) --n;
    return n;
}

// Whether the client random can be encrypted to the key soundly. A modulus shorter than a 512-bit
// key is weaker than any real server's key (a zero one cannot be used at all); with exponent 1
// the "encrypted" random is the random itself, and an even exponent is no RSA key (it has no
// inverse). All keylen bytes count: the security exchange uses them all as the modulus.
int check_usable_key(const uint8_t* modulus, const _RSA_PUBLIC_KEY& key) {
    if (significant_bytes(modulus, static_cast<int>(key.keylen)) < kMinModulusBytes ||
        key.pubExp < 3 || key.pubExp % 2 == 0)
        return RDPC_ERR_UNUSABLE_SERVER_KEY;
    return 1;
}

int parse_proprietary_certificate(_safe_buffer* s, uint8_t* modulus, int capacity,
                                  _RSA_PUBLIC_KEY* key) {
    uint32_t sig_alg, key_alg;
    uint16_t key_blob_type, key_blob_len, sig_blob_type, sig_blob_len;
    _RSA_PUBLIC_KEY k;
    if (!sb_get_u32le(s, &sig_alg) || !sb_get_u32le(s, &key_alg) ||
        !sb_get_u16le(s, &key_blob_type) || !sb_get_u16le(s, &key_blob_len))
        return -1;
    if (sig_alg != 1 || key_alg != 1 || key_blob_type != kBlobRsaKey)
        return -1;
    if (!sb_get_u32le(s, &k.magic) || !sb_get_u32le(s, &k.keylen) || !sb_get_u32le(s, &k.bitlen) ||
        !sb_get_u32le(s, &k.datalen) || !sb_get_u32le(s, &k.pubExp))
        return -1;
    if (k.magic != kRsa1Magic || k.keylen >= static_cast<uint32_t>(capacity) ||
        k.keylen != k.bitlen / 8 + kModulusPadding)
        return -1;
    if (!sb_get_bytes(s, modulus, k.keylen))
        return -1;
    if (!sb_get_u16le(s, &sig_blob_type) || sig_blob_type != kBlobRsaSignature ||
        !sb_get_u16le(s, &sig_blob_len) || !sb_skip(s, sig_blob_len))
        return -1;  // the signature is not verified: the key is pinned per computer instead
    *key = k;
    return check_usable_key(modulus, k);
}

int parse_x509_chain(_safe_buffer* s, uint8_t* modulus, int capacity, _RSA_PUBLIC_KEY* key) {
    uint32_t count;
    if (!sb_get_u32le(s, &count) || count < 2)
        return -1;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        uint32_t len;
        if (!sb_get_u32le(s, &len) || !sb_skip(s, len))
            return -1;
    }
    uint32_t len;
    const uint8_t* der;
    if (!sb_get_u32le(s, &len) || (der = sb_get_ptr(s, len)) == nullptr)
        return -1;
    int modulus_len = 0;
    uint32_t exponent = 0;
    if (x509_public_key(der, static_cast<int>(len), modulus, capacity, &modulus_len, &exponent) < 0)
        return -1;
    if (modulus_len + kModulusPadding >= capacity)
        return -1;
    reverse_endian(modulus, modulus_len);
    while (modulus_len > 0 && modulus[modulus_len - 1] == 0)
        --modulus_len;  // a leading zero of the DER INTEGER, now at the top
    memset(modulus + modulus_len, 0, kModulusPadding);
    *key = {};
    key->keylen = static_cast<uint32_t>(modulus_len + kModulusPadding);
    key->pubExp = exponent;
    return check_usable_key(modulus, *key);
}

}  // namespace

int parse_server_rsa_certificate(_safe_buffer* s, uint8_t* modulus, int modulus_capacity,
                                 _RSA_PUBLIC_KEY* key) {
    uint32_t version;
    if (!sb_get_u32le(s, &version))
        return -1;
    switch (version & 0xFF) {
        case 1:
            return parse_proprietary_certificate(s, modulus, modulus_capacity, key);
        case 2:
            return parse_x509_chain(s, modulus, modulus_capacity, key);
        default:
            return -1;
    }
}

int x509_public_key(const uint8_t* der, int length, uint8_t* modulus, int capacity,
                    int* modulus_len, uint32_t* exponent) {
    _safe_buffer in;
    sb_init_read(&in, const_cast<uint8_t*>(der), length);
    _safe_buffer cert, tbs, skip, spki, bits, rsa, mod, exp;
    if (!ber_get_element(&in, 0x30, &cert) || !ber_get_element(&cert, 0x30, &tbs) ||
        !ber_get_element(&tbs, 0xA0, &skip) || !ber_get_element(&tbs, 0x02, &skip) ||
        !ber_get_element(&tbs, 0x30, &skip) || !ber_get_element(&tbs, 0x30, &skip) ||
        !ber_get_element(&tbs, 0x30, &skip) || !ber_get_element(&tbs, 0x30, &skip) ||
        !ber_get_element(&tbs, 0x30, &spki) || !ber_get_element(&spki, 0x30, &skip) ||
        !ber_get_element(&spki, 0x03, &bits))
        return -1;
    uint8_t unused;
    if (!sb_get_u8(&bits, &unused) || unused != 0 || !ber_get_element(&bits, 0x30, &rsa) ||
        !ber_get_element(&rsa, 0x02, &mod) || !ber_get_element(&rsa, 0x02, &exp))
        return -1;
    int n = sb_remaining(&mod);
    if (n <= 1 || n >= capacity)
        return -1;
    memcpy(modulus, sb_pointer(&mod), static_cast<size_t>(n));
    int e_len = sb_remaining(&exp);
    if (e_len < 1 || e_len > 5 || (e_len == 5 && sb_pointer(&exp)[0] != 0))
        return -1;  // more than 32 bits
    uint32_t e = 0;
    for (int i = 0; i < e_len; ++i) e = (e << 8) | sb_pointer(&exp)[i];
    *modulus_len = n;
    *exponent = e;
    return 1;
}

void reverse_endian(uint8_t* bytes, int n) {
    for (int i = 0, j = n - 1; i < j; ++i, --j) {
        uint8_t t = bytes[i];
        bytes[i] = bytes[j];
        bytes[j] = t;
    }
}
