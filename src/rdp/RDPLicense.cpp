/*
 * Runs the client side of licensing one received PDU at a time: rdpc_process_license_pdu unpacks
 * the preamble and dispatches by message type, and each handler either answers through
 * send_license_pdu or ends licensing. Answering a License Request generates the client random and
 * premaster secret, RSA-encrypts the secret and derives the MAC and RC4 keys into the context. A
 * Platform Challenge is taken only after that request was sent, because it is decrypted and
 * checked with those keys. ctx->license_state orders the steps, and end_licensing wipes both keys
 * and makes any further licensing PDU fail.
 */
#include "rdp/RDPLicense.h"

#include <cstring>

#include <openssl/crypto.h>

#include "rdp/RDPCerts.h"
#include "rdp/RDPCore.h"
#include "rdp/RDPSecurity.h"

namespace {

// Message types of the licensing preamble; the two with the high numbers are the ones this client
// sends.
enum : uint8_t {
    LICENSE_REQUEST = 0x01,
    PLATFORM_CHALLENGE = 0x02,
    NEW_LICENSE = 0x03,
    UPGRADE_LICENSE = 0x04,
    NEW_LICENSE_REQUEST = 0x13,
    PLATFORM_CHALLENGE_RESPONSE = 0x15,
    ERROR_ALERT = 0xFF,
};

enum : uint16_t {
    BB_RANDOM_BLOB = 0x0002,
    BB_ENCRYPTED_DATA_BLOB = 0x0009,
    BB_CLIENT_USER_NAME_BLOB = 0x000F,
    BB_CLIENT_MACHINE_NAME_BLOB = 0x0010,
};

constexpr uint8_t kPreambleFlags = 0x83;  // PREAMBLE_VERSION_3_0, EXTENDED_ERROR_MSG_SUPPORTED
constexpr uint32_t KEY_EXCHANGE_ALG_RSA = 1;
constexpr uint32_t kPlatformId =
    0x04010000;  // CLIENT_OS_ID_WINNT_POST_52, CLIENT_IMAGE_ID_MICROSOFT
constexpr uint32_t STATUS_VALID_CLIENT = 0x00000007;
constexpr uint16_t SEC_LICENSE_ENCRYPT_CS = 0x0200;
constexpr int kPreMasterSecretSize = 48;
// Largest encrypted challenge taken; it sizes both the decryption buffer and the response buffer.
constexpr int kMaxChallenge = 256;

const uint8_t kPad1[40] = {0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                           0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                           0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                           0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36};
const uint8_t kPad2[48] = {0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                           0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                           0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
                           0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};

// After this the keys are gone and rdpc_process_license_pdu refuses every further licensing PDU
// because of RDPC_LICENSE_DONE.
void end_licensing(_rdpc* ctx) {
    OPENSSL_cleanse(ctx->license_mac_key, sizeof(ctx->license_mac_key));
    OPENSSL_cleanse(ctx->license_enc_key, sizeof(ctx->license_enc_key));
    ctx->license_state = RDPC_LICENSE_DONE;
}

// MD5(secret + SHA1(salt + secret + r1 + r2)), 16 bytes of a 48-byte hash.
void salted_hash(uint8_t out[16], const uint8_t secret[48], const char* salt, const uint8_t r1[32],
                 const uint8_t r2[32]) {
    uint8_t sha[20];
    hash_sha1(sha, {reinterpret_cast<const uint8_t*>(salt), static_cast<int>(strlen(salt))},
              {secret, 48}, {r1, 32}, {r2, 32});
    hash_md5(out, {secret, 48}, {sha, 20});
    OPENSSL_cleanse(sha, sizeof(sha));
}

// The licensing keys of MS-RDPELE 5.1.3 from the premaster secret and the two randoms.
void derive_license_keys(_rdpc* ctx, const uint8_t pre_master[48], const uint8_t client_random[32],
                         const uint8_t server_random[32]) {
    // The master secret hashes the client random first and the key blob the server random first;
    // swapping either order gives other keys than the server derives.
    static const char* const kSalts[3] = {"A", "BB", "CCC"};
    uint8_t master[48], blob[48];
    for (int i = 0; i < 3; ++i)
        salted_hash(master + 16 * i, pre_master, kSalts[i], client_random, server_random);
    for (int i = 0; i < 3; ++i)
        salted_hash(blob + 16 * i, master, kSalts[i], server_random, client_random);
    // Only the blob's first two 16-byte parts are used: the first is the MAC key, the second,
    // hashed with both randoms, gives the RC4 key.
    memcpy(ctx->license_mac_key, blob, 16);
    hash_md5(ctx->license_enc_key, {blob + 16, 16}, {client_random, 32}, {server_random, 32});
    OPENSSL_cleanse(master, sizeof(master));
    OPENSSL_cleanse(blob, sizeof(blob));
}

void license_mac(const _rdpc* ctx, uint8_t out[16], const uint8_t* data, int length) {
    // The length is hashed as four little-endian bytes; 300 bytes gives 2C 01 00 00.
    uint8_t len[4] = {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                      static_cast<uint8_t>(length >> 16), static_cast<uint8_t>(length >> 24)};
    uint8_t sha[20];
    hash_sha1(sha, {ctx->license_mac_key, 16}, {kPad1, 40}, {len, 4}, {data, length});
    hash_md5(out, {ctx->license_mac_key, 16}, {kPad2, 48}, {sha, 20});
}

// Each call starts a fresh keystream from the same key, so separate calls do not continue one
// stream.
void license_rc4(const _rdpc* ctx, const uint8_t* in, uint8_t* out, int n) {
    _rc4_state rc4;
    rc4_set_key(&rc4, ctx->license_enc_key, 16);
    rc4_crypt(&rc4, in, out, n);
    rc4_wipe(&rc4);
}

// Reads a 16-bit type and a 16-bit length, then makes data a child view of that many bytes; fails
// if fewer remain.
bool get_blob(_safe_buffer* s, uint16_t* type, _safe_buffer* data) {
    uint16_t len;
    return sb_get_u16le(s, type) && sb_get_u16le(s, &len) && sb_get_child(s, len, data);
}

bool put_blob(_safe_buffer* s, uint16_t type, const uint8_t* data, uint16_t len) {
    return sb_put_u16le(s, type) && sb_put_u16le(s, len) && sb_put_bytes(s, data, len);
}

// An ANSI form of a UTF-16LE text field, NUL-terminated: ASCII as it is, anything else '?'.
int ansi_of(const uint8_t* utf16, int capacity, uint8_t* out, int out_capacity) {
    // capacity counts bytes, two per unit; output stops at a NUL unit or when one byte is left for
    // the terminator. The result counts the terminator: UTF-16 "ab" gives 'a', 'b', 0 and returns
    // 3.
    int n = 0;
    for (int i = 0; i + 1 < capacity && n + 1 < out_capacity; i += 2) {
        uint16_t unit = static_cast<uint16_t>(utf16[i] | (utf16[i + 1] << 8));
        if (unit == 0)
            break;
        out[n++] = unit < 0x80 ? static_cast<uint8_t>(unit) : '?';
    }
    out[n++] = 0;
    return n;
}

// The preamble's size counts its own 4 bytes plus the body. SEC_LICENSE_ENCRYPT_CS in the received
// flags decides whether the reply goes encrypted on the I/O channel (channel -1) or in the clear;
// the local copy is wiped after sending.
int send_license_pdu(_rdpc* ctx, uint8_t type, const _safe_buffer* body, uint16_t sec_flags) {
    uint8_t pdu[2048];
    _safe_buffer s;
    sb_init_write(&s, pdu, sizeof(pdu));
    if (!sb_put_u8(&s, type) || !sb_put_u8(&s, kPreambleFlags) ||
        !sb_put_u16le(&s, static_cast<uint16_t>(4 + body->end)) ||
        !sb_put_bytes(&s, body->buff, static_cast<uint32_t>(body->end)))
        return -1;
    int r = (sec_flags & SEC_LICENSE_ENCRYPT_CS)
                ? rdpc_send_secure_channel_flags(ctx, pdu, s.end, -1, SEC_LICENSE_PKT | SEC_ENCRYPT)
                : rdpc_send_plain_flags(ctx, pdu, s.end, SEC_LICENSE_PKT);
    OPENSSL_cleanse(pdu, sizeof(pdu));
    return r;
}

int on_license_request(_rdpc* ctx, _safe_buffer* s, uint16_t sec_flags) {
    uint8_t server_random[32];
    uint32_t version, len;
    uint16_t type;
    _safe_buffer key_exchange, certificate;
    // Takes the 32-byte server random, skips the version and two length-prefixed fields, then
    // reads the key exchange list and certificate blobs; any short read fails.
    if (!sb_get_bytes(s, server_random, sizeof(server_random)) || !sb_get_u32le(s, &version) ||
        !sb_get_u32le(s, &len) || !sb_skip(s, len) || !sb_get_u32le(s, &len) || !sb_skip(s, len) ||
        !get_blob(s, &type, &key_exchange) || !get_blob(s, &type, &certificate))
        return -1;
    // The licensing key is the one in the request's certificate, or, when it carries none, the
    // key of the server security data.
    _RSA_PUBLIC_KEY key = ctx->serverRsaPublicKey;
    uint8_t modulus[512];
    // The full 512-byte buffer is copied so parse_server_rsa_certificate can overwrite it;
    // key.keylen says how many bytes the encryption uses.
    memcpy(modulus, ctx->serverRsaPublicKeyModulus, sizeof(modulus));
    if (sb_remaining(&certificate) > 0) {
        const int r = parse_server_rsa_certificate(&certificate, modulus, sizeof(modulus), &key);
        if (r < 0)
            return r;
    }

    uint8_t client_random[32], pre_master[kPreMasterSecretSize], encrypted[512];
    // On a failure the premaster secret is wiped before returning, as the success path does right
    // after deriving the keys.
    if (!secure_random(client_random, sizeof(client_random)) ||
        !secure_random(pre_master, sizeof(pre_master)) ||
        rdpc_rsa_encrypt_random(pre_master, sizeof(pre_master), modulus, key.keylen, key.pubExp,
                                encrypted) < 0) {
        OPENSSL_cleanse(pre_master, sizeof(pre_master));
        return -1;
    }
    derive_license_keys(ctx, pre_master, client_random, server_random);
    OPENSSL_cleanse(pre_master, sizeof(pre_master));

    uint8_t user[256], machine[64];
    // The user name is cut to 255 characters and the machine name to 63, each followed by its NUL,
    // with '?' for non-ASCII.
    int user_len = ansi_of(ctx->username, sizeof(ctx->username), user, sizeof(user));
    int machine_len = ansi_of(ctx->client_name, sizeof(ctx->client_name), machine, sizeof(machine));
    uint8_t body_bytes[1024];
    _safe_buffer body;
    sb_init_write(&body, body_bytes, sizeof(body_bytes));
    // Client New License Request body: key exchange algorithm, platform id, client random, then
    // the encrypted premaster secret in keylen bytes and the two names, each as a blob.
    if (!sb_put_u32le(&body, KEY_EXCHANGE_ALG_RSA) || !sb_put_u32le(&body, kPlatformId) ||
        !sb_put_bytes(&body, client_random, sizeof(client_random)) ||
        !put_blob(&body, BB_RANDOM_BLOB, encrypted, static_cast<uint16_t>(key.keylen)) ||
        !put_blob(&body, BB_CLIENT_USER_NAME_BLOB, user, static_cast<uint16_t>(user_len)) ||
        !put_blob(&body, BB_CLIENT_MACHINE_NAME_BLOB, machine, static_cast<uint16_t>(machine_len)))
        return -1;
    int r = send_license_pdu(ctx, NEW_LICENSE_REQUEST, &body, sec_flags);
    if (r < 0)
        return r;
    // Set only after a successful send, so a Platform Challenge arriving earlier is refused.
    ctx->license_state = RDPC_LICENSE_REQUESTED;
    return 1;
}

int on_platform_challenge(_rdpc* ctx, _safe_buffer* s, uint16_t sec_flags) {
    // The challenge can only be opened with keys derived while answering a License Request.
    if (ctx->license_state != RDPC_LICENSE_REQUESTED)
        return -1;
    uint32_t connect_flags;
    uint16_t type;
    _safe_buffer encrypted;
    const uint8_t* mac;
    if (!sb_get_u32le(s, &connect_flags) || !get_blob(s, &type, &encrypted) ||
        (mac = sb_get_ptr(s, 16)) == nullptr)
        return -1;
    // n is the encrypted length; anything over kMaxChallenge is refused before it is decrypted
    // into challenge.
    int n = sb_remaining(&encrypted);
    if (n > kMaxChallenge)
        return -1;
    uint8_t challenge[kMaxChallenge];
    license_rc4(ctx, sb_pointer(&encrypted), challenge, n);
    uint8_t expected[16];
    // The server's MAC covers the decrypted challenge, so a match shows both sides derived the
    // same keys.
    license_mac(ctx, expected, challenge, n);
    if (CRYPTO_memcmp(expected, mac, 16) != 0)
        return -1;  // the server derived other keys

    // PLATFORM_CHALLENGE_RESPONSE_DATA followed by the CLIENT_HARDWARE_ID, MACed together.
    uint8_t plain[8 + kMaxChallenge + 20];
    _safe_buffer p;
    sb_init_write(&p, plain, sizeof(plain));
    // Three fixed 16-bit words and the challenge length make 8 bytes before the challenge, then a
    // 20-byte hardware id of the platform id and 16 zero bytes. Example: a 10-byte challenge gives
    // an 18-byte response and 38 bytes in all.
    if (!sb_put_u16le(&p, 0x0100) || !sb_put_u16le(&p, 0x0100) || !sb_put_u16le(&p, 0x0003) ||
        !sb_put_u16le(&p, static_cast<uint16_t>(n)) || !sb_put_bytes(&p, challenge, n) ||
        !sb_put_u32le(&p, kPlatformId) || !sb_put_zeros(&p, 16))
        return -1;
    int response_len = 8 + n;
    uint8_t response_mac[16];
    // The MAC covers response and hardware id together (p.end bytes), but each part is encrypted
    // on its own and, since license_rc4 re-keys on every call, from the keystream's start.
    license_mac(ctx, response_mac, plain, p.end);
    uint8_t sealed[sizeof(plain)];
    license_rc4(ctx, plain, sealed, response_len);
    license_rc4(ctx, plain + response_len, sealed + response_len, 20);
    uint8_t body_bytes[512];
    _safe_buffer body;
    sb_init_write(&body, body_bytes, sizeof(body_bytes));
    // Two encrypted blobs, then the 16-byte MAC unencrypted.
    if (!put_blob(&body, BB_ENCRYPTED_DATA_BLOB, sealed, static_cast<uint16_t>(response_len)) ||
        !put_blob(&body, BB_ENCRYPTED_DATA_BLOB, sealed + response_len, 20) ||
        !sb_put_bytes(&body, response_mac, sizeof(response_mac)))
        return -1;
    return send_license_pdu(ctx, PLATFORM_CHALLENGE_RESPONSE, &body, sec_flags);
}

int on_error_alert(_rdpc* ctx, _safe_buffer* s) {
    uint32_t code, transition;
    if (!sb_get_u32le(s, &code) || !sb_get_u32le(s, &transition))
        return -1;
    // Any other code fails, and the caller then ends licensing and wipes the keys.
    if (code != STATUS_VALID_CLIENT)
        return -1;  // the server refused a license
    end_licensing(ctx);
    return 1;
}

}  // namespace

int rdpc_process_license_pdu(_rdpc* ctx, uint16_t sec_flags) {
    // Once licensing has ended, by success or failure, any further licensing PDU fails.
    if (ctx->license_state == RDPC_LICENSE_DONE)
        return -1;
    _safe_buffer* s = &ctx->recv;
    uint8_t type, flags;
    uint16_t size;
    // The size includes the 4-byte preamble, so size 16 gives a 12-byte message; a size below 4 or
    // beyond the received data fails.
    if (!sb_get_u8(s, &type) || !sb_get_u8(s, &flags) || !sb_get_u16le(s, &size) || size < 4)
        return -1;
    _safe_buffer message;
    if (!sb_get_child(s, size - 4u, &message))
        return -1;
    int r;
    switch (type) {
        case LICENSE_REQUEST:
            r = on_license_request(ctx, &message, sec_flags);
            break;
        case PLATFORM_CHALLENGE:
            r = on_platform_challenge(ctx, &message, sec_flags);
            break;
        case NEW_LICENSE:
        case UPGRADE_LICENSE:
            end_licensing(ctx);  // accepted, not stored
            r = 1;
            break;
        case ERROR_ALERT:
            r = on_error_alert(ctx, &message);
            break;
        default:
            r = -1;
            break;
    }
    // Every failure ends licensing, so the keys are wiped and no later licensing PDU is accepted.
    if (r < 0)
        end_licensing(ctx);
    return r;
}
