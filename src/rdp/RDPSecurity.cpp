/*
 * Implements standard RDP security for the client: RSA encryption of the client random, session
 * key derivation, and the MAC and RC4 applied to encrypted PDUs in both directions.
 * rdpc_security_commence sends the Security Exchange, then rdpc_sec_generate_inital_session_keys
 * fills the context's MAC key, initial and current keys, RC4 states and packet counters, which
 * every later seal or open reads and advances. A sent PDU is built in ctx->send as an MCS
 * Send-Data-Request, a security header and a body, then passed to the I/O driver;
 * rdpc_decrypt_secure checks a received packet's headers and decrypts its body in place in
 * ctx->recv. The counters drive rpdc_sec_update_session_keys, and rdpc_sec_prime_mac must run
 * again whenever mac_key or key_len changes, because finish_mac starts from its cached MD5 state.
 */
#include "rdp/RDPSecurity.h"

#include <cstring>

#include <openssl/crypto.h>
#include <openssl/rand.h>
#include <tommath.h>

#include "rdp/RDPCerts.h"
#include "rdp/RDPCore.h"
#include "rdp/RDPShare.h"
#include "rdp/Sha1Rc4.h"

namespace {

// Each direction's key is replaced after every 4096 packets counted in that direction.
constexpr int kKeyUpdateInterval = 4096;
constexpr int kSecurityHeaderSize = 12;  // flags, flagsHi, 8-byte MAC
// Largest body the senders below accept, contiguous or gathered; the gathering buffer has exactly
// this size.
constexpr int kMaxGatheredBody = 65534;

const uint8_t rdpc_pad1[40] = {0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                               0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                               0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36,
                               0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36, 0x36};
const uint8_t rdpc_pad2[48] = {
    0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
    0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C,
    0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C, 0x5C};

void put_u32le(uint8_t out[4], uint32_t v) {
    out[0] = static_cast<uint8_t>(v);
    out[1] = static_cast<uint8_t>(v >> 8);
    out[2] = static_cast<uint8_t>(v >> 16);
    out[3] = static_cast<uint8_t>(v >> 24);
}

// SaltedHash(S, I) = MD5(S + SHA1(I + S + clientRandom + serverRandom)), 16 bytes.
void salted_hash(uint8_t out[16], const uint8_t* secret, const char* salt, const _rdpc* ctx) {
    uint8_t sha[20];
    hash_sha1(sha, {reinterpret_cast<const uint8_t*>(salt), static_cast<int>(strlen(salt))},
              {secret, 48}, {ctx->clientRandom, 32}, {ctx->serverRandom, 32});
    hash_md5(out, {secret, 48}, {sha, 20});
    OPENSSL_cleanse(sha, sizeof(sha));
}

// 40-bit and 56-bit keys keep the standard's salt in their first bytes.
void salt_key(uint8_t* key, uint32_t method) {
    // Bit 0x01 salts three leading bytes and bit 0x08 one; any other method leaves the key
    // unchanged.
    if (method & 0x01) {
        key[0] = 0xD1;
        key[1] = 0x26;
        key[2] = 0x9E;
    } else if (method & 0x08) {
        key[0] = 0xD1;
    }
}

// The MAC's outer hash: MD5 over mac_key and pad2 (hashed once per key, in mac_md5_prefix) and the
// inner SHA-1 digest; the signature is its first 8 bytes. The digest is wiped.
void finish_mac(const _rdpc* ctx, uint8_t out[8], uint8_t sha[20]) {
    // With a 16-byte key, mac_key and pad2 fill the first block, so this MD5 hashes one block
    // instead of two; once finished, the copy holds the digest and none of the key's state.
    _md5_state md5 = ctx->mac_md5_prefix;
    uint8_t digest[16];
    md5_update(&md5, sha, 20);
    md5_final(&md5, digest);
    memcpy(out, digest, 8);
    OPENSSL_cleanse(sha, 20);
}

// What the MAC's SHA-1 hashes before the data: mac_key, pad1 and the data's length. Returns its
// length (at most 60).
int mac_prefix(const _rdpc* ctx, uint8_t out[60], uint32_t length) {
    // key_len is 16 or 8, so the prefix is 60 or 52 bytes.
    memcpy(out, ctx->mac_key, static_cast<size_t>(ctx->key_len));
    memcpy(out + ctx->key_len, rdpc_pad1, sizeof(rdpc_pad1));
    put_u32le(out + ctx->key_len + sizeof(rdpc_pad1), length);
    return ctx->key_len + static_cast<int>(sizeof(rdpc_pad1)) + 4;
}

// Signs and encrypts (sealing) or decrypts and signs the result (opening) n bytes with the
// direction's RC4, in one pass; count >= 0 gives the salted MAC.
void crypt_and_sign(_rdpc* ctx, _rc4_state* rc4, uint8_t mac[8], const uint8_t* in, uint8_t* out,
                    int n, int64_t count, sha1_rc4_mode mode) {
    // count -1 passes a null counter part; otherwise the counter's low 32 bits go in
    // little-endian.
    uint8_t prefix[60], counter[4], sha[20];
    const int prefix_len = mac_prefix(ctx, prefix, static_cast<uint32_t>(n));
    put_u32le(counter, static_cast<uint32_t>(count));
    sha1_rc4(sha, {prefix, prefix_len}, {count >= 0 ? counter : nullptr, 4}, rc4, in, out, n, mode);
    OPENSSL_cleanse(prefix, sizeof(prefix));
    finish_mac(ctx, mac, sha);
}

// Encrypts the body of n bytes behind a Send-Data-Request and security header already in the send
// buffer, counts the packet and sends the PDU.
int seal_and_send(_rdpc* ctx, const uint8_t* body, int n, uint16_t flags) {
    // After the MCS header come flags, a zero flagsHi, an 8-byte MAC slot and n bytes of
    // ciphertext; both slots are reserved first so crypt_and_sign writes straight into the send
    // buffer.
    _safe_buffer* s = &ctx->send;
    uint8_t* mac;
    uint8_t* out;
    if (!sb_put_u16le(s, flags) || !sb_put_u16le(s, 0) || (mac = sb_put_space(s, 8)) == nullptr ||
        (out = sb_put_space(s, static_cast<uint32_t>(n))) == nullptr)
        return -1;
    // Sent MACs never include the packet counter. The count rises before the key check, so the
    // 4096th packet is the last under the old key.
    crypt_and_sign(ctx, &ctx->rc4_encrypt, mac, body, out, n, -1, sha1_rc4_mode::seal);
    ++ctx->encrypted_packets;
    rpdc_sec_update_session_keys(ctx, 1);
    return ctx->piodrv->send(ctx->piodrv_ctx, s->buff, s->end);
}

// A negative channel selects the I/O channel.
uint16_t io_channel_or(const _rdpc* ctx, int channel) {
    return channel < 0 ? ctx->MCSChannelId : static_cast<uint16_t>(channel);
}

}  // namespace

bool secure_random(uint8_t* buffer, int n) {
    // RAND_bytes returns 1 only on success.
    return RAND_bytes(buffer, n) == 1;
}

int rdpc_rsa_exptmod(const uint8_t* base, int base_len, const uint8_t* exponent, int exponent_len,
                     const uint8_t* modulus, int modulus_len, uint8_t* out, int out_capacity,
                     int* out_len) {
    // out_capacity must exceed modulus_len. Inputs are big-endian; a zero modulus fails, and every
    // failure still clears all four numbers before returning -1.
    if (modulus_len >= out_capacity)
        return -1;
    mp_int b, e, m, r;
    if (mp_init_multi(&b, &e, &m, &r, nullptr) != MP_OKAY)
        return -1;
    // Receives the result's minimal big-endian length, which can be shorter than the modulus.
    size_t written = 0;
    bool ok = mp_from_ubin(&b, base, static_cast<size_t>(base_len)) == MP_OKAY &&
              mp_from_ubin(&e, exponent, static_cast<size_t>(exponent_len)) == MP_OKAY &&
              mp_from_ubin(&m, modulus, static_cast<size_t>(modulus_len)) == MP_OKAY &&
              !mp_iszero(&m) && mp_exptmod(&b, &e, &m, &r) == MP_OKAY &&
              mp_ubin_size(&r) <= static_cast<size_t>(out_capacity) &&
              mp_to_ubin(&r, out, static_cast<size_t>(out_capacity), &written) == MP_OKAY;
    mp_clear_multi(&b, &e, &m, &r, nullptr);
    if (!ok)
        return -1;
    *out_len = static_cast<int>(written);
    return 1;
}

int rdpc_rsa_encrypt_random(const uint8_t* random, int random_len, const uint8_t* modulus_le,
                            uint32_t keylen, uint32_t exponent, uint8_t* out) {
    // Modulus and random are little-endian; keylen must be 1 to 511 and the random 1 to 64 bytes.
    if (keylen == 0 || keylen >= 512 || random_len <= 0 || random_len > 64)
        return -1;
    uint8_t modulus[512];
    uint8_t base[64];
    // The exponent goes big-endian in four bytes, as rdpc_rsa_exptmod reads its inputs.
    uint8_t exp[4] = {static_cast<uint8_t>(exponent >> 24), static_cast<uint8_t>(exponent >> 16),
                      static_cast<uint8_t>(exponent >> 8), static_cast<uint8_t>(exponent)};
    uint8_t result[1024];
    memcpy(modulus, modulus_le, keylen);
    // Reversed to big-endian for libtommath; the result is reversed back below.
    reverse_endian(modulus, static_cast<int>(keylen));
    memcpy(base, random, static_cast<size_t>(random_len));
    reverse_endian(base, random_len);
    int result_len = 0;
    int r = rdpc_rsa_exptmod(base, random_len, exp, sizeof(exp), modulus, static_cast<int>(keylen),
                             result, sizeof(result), &result_len);
    OPENSSL_cleanse(base, sizeof(base));
    // A result longer than the modulus fails; a shorter one stays little-endian with zeros at its
    // high end, e.g. 63 bytes under a 64-byte key leave out[63] at 0.
    if (r < 0 || result_len > static_cast<int>(keylen))
        return -1;
    reverse_endian(result, result_len);
    memset(out, 0, keylen);
    memcpy(out, result, static_cast<size_t>(result_len));
    return 1;
}

int rdpc_security_commence(_rdpc* ctx) {
    // When the state is already past the exchange, only the settings exchange runs.
    if (ctx->state == RDPC_STATE_SEND_CLIENT_INFO)
        return rdpc_secure_settings_ex(ctx);
    if (ctx->state != RDPC_STATE_SEND_SECURITY_EXCHANGE)
        return -1;
    uint32_t keylen = ctx->serverRsaPublicKey.keylen;
    uint8_t encrypted[512];
    if (!secure_random(ctx->clientRandom, sizeof(ctx->clientRandom)) ||
        rdpc_rsa_encrypt_random(ctx->clientRandom, sizeof(ctx->clientRandom),
                                ctx->serverRsaPublicKeyModulus, keylen,
                                ctx->serverRsaPublicKey.pubExp, encrypted) < 0)
        return -1;
    _safe_buffer* s = &ctx->send;
    // The user data is flags, flagsHi, the 4-byte length and keylen encrypted bytes, hence keylen
    // + 8; the initiator is the user channel id minus 1001.
    if (!buff_zero_and_push_mcspdu_sndrq(s, static_cast<uint16_t>(ctx->UserChannelId - 1001),
                                         ctx->MCSChannelId, static_cast<uint16_t>(keylen + 8)) ||
        !sb_put_u16le(s, SEC_EXCHANGE_PKT | 0x0200) || !sb_put_u16le(s, 0) ||
        !sb_put_u32le(s, keylen) || !sb_put_bytes(s, encrypted, keylen))
        return -1;
    int r = ctx->piodrv->send(ctx->piodrv_ctx, s->buff, s->end);
    if (r < 0)
        return r;
    // Keys are derived only after the exchange was sent, and the state moves on before the
    // settings exchange starts.
    rdpc_sec_generate_inital_session_keys(ctx);
    ctx->state = RDPC_STATE_SEND_CLIENT_INFO;
    return rdpc_secure_settings_ex(ctx);
}

void rdpc_sec_generate_inital_session_keys(_rdpc* ctx) {
    uint8_t pre_master[48], master[48], blob[48];
    // The premaster secret takes the first 24 bytes of each random.
    memcpy(pre_master, ctx->clientRandom, 24);
    memcpy(pre_master + 24, ctx->serverRandom, 24);
    salted_hash(master, pre_master, "A", ctx);
    salted_hash(master + 16, pre_master, "BB", ctx);
    salted_hash(master + 32, pre_master, "CCC", ctx);
    // The key blob hashes the master secret with new salts; its second 16 bytes seed the
    // decryption key and its third the encryption key.
    salted_hash(blob, master, "X", ctx);
    salted_hash(blob + 16, master, "YY", ctx);
    salted_hash(blob + 32, master, "ZZZ", ctx);
    memcpy(ctx->mac_key, blob, 16);
    hash_md5(ctx->init_dec_key, {blob + 16, 16}, {ctx->clientRandom, 32}, {ctx->serverRandom, 32});
    hash_md5(ctx->init_enc_key, {blob + 32, 16}, {ctx->clientRandom, 32}, {ctx->serverRandom, 32});
    OPENSSL_cleanse(pre_master, sizeof(pre_master));
    OPENSSL_cleanse(master, sizeof(master));
    OPENSSL_cleanse(blob, sizeof(blob));
    // 40- and 56-bit methods use 8 key bytes with the salt written over the first; 128-bit uses
    // all 16.
    ctx->key_len = 16;
    if (ctx->encryptionMethod & 0x09) {  // 40-bit or 56-bit
        ctx->key_len = 8;
        salt_key(ctx->mac_key, ctx->encryptionMethod);
        salt_key(ctx->init_enc_key, ctx->encryptionMethod);
        salt_key(ctx->init_dec_key, ctx->encryptionMethod);
    }
    // The cached MD5 prefix depends on mac_key and key_len, so it is primed only after both are
    // final.
    rdpc_sec_prime_mac(ctx);
    memcpy(ctx->curr_enc_key, ctx->init_enc_key, sizeof(ctx->curr_enc_key));
    memcpy(ctx->curr_dec_key, ctx->init_dec_key, sizeof(ctx->curr_dec_key));
    rc4_set_key(&ctx->rc4_encrypt, ctx->curr_enc_key, ctx->key_len);
    rc4_set_key(&ctx->rc4_decrypt, ctx->curr_dec_key, ctx->key_len);
    // Counters restart with the keys, putting the first key update at packet 4096 in each
    // direction.
    ctx->encrypted_packets = 0;
    ctx->decrypted_packets = 0;
}

void rdpc_sec_prime_mac(_rdpc* ctx) {
    md5_init(&ctx->mac_md5_prefix);
    md5_update(&ctx->mac_md5_prefix, ctx->mac_key, ctx->key_len);
    md5_update(&ctx->mac_md5_prefix, rdpc_pad2, sizeof(rdpc_pad2));
}

void rdpc_sec_get_mac(const _rdpc* ctx, uint8_t out[8], const uint8_t* data, uint32_t length,
                      int64_t count) {
    // The same MAC as crypt_and_sign, for data already in plaintext: SHA-1 of prefix, data and,
    // with count >= 0, the counter, finished by MD5 from the cached prefix.
    uint8_t prefix[60], counter[4], sha[20];
    const int prefix_len = mac_prefix(ctx, prefix, length);
    put_u32le(counter, static_cast<uint32_t>(count));
    hash_sha1(sha, {prefix, prefix_len}, {data, static_cast<int>(length)},
              {count >= 0 ? counter : nullptr, 4});
    OPENSSL_cleanse(prefix, sizeof(prefix));
    finish_mac(ctx, out, sha);
}

void rpdc_sec_update_session_keys(_rdpc* ctx, int direction) {
    // direction 1 is sending, 0 receiving. Called after each count rise, it acts only at 4096,
    // 8192 and later multiples; 4097 leaves the key alone.
    uint32_t count = direction ? ctx->encrypted_packets : ctx->decrypted_packets;
    if (count == 0 || count % kKeyUpdateInterval != 0)
        return;
    uint8_t* initial = direction ? ctx->init_enc_key : ctx->init_dec_key;
    uint8_t* current = direction ? ctx->curr_enc_key : ctx->curr_dec_key;
    _rc4_state* cipher = direction ? &ctx->rc4_encrypt : &ctx->rc4_decrypt;
    uint8_t sha[20], temp[16];
    // New key: MD5(initial, pad2, SHA1(initial, pad1, current)), then RC4-encrypted over key_len
    // bytes with itself as the key; 8-byte keys get their salt back.
    hash_sha1(sha, {initial, ctx->key_len}, {rdpc_pad1, 40}, {current, ctx->key_len});
    hash_md5(temp, {initial, ctx->key_len}, {rdpc_pad2, 48}, {sha, 20});
    _rc4_state once;
    rc4_set_key(&once, temp, ctx->key_len);
    // All 16 bytes are cleared before key_len bytes are rewritten, so an 8-byte key keeps no old
    // bytes in its upper half.
    OPENSSL_cleanse(current, 16);
    rc4_crypt(&once, temp, current, ctx->key_len);
    if (ctx->key_len == 8)
        salt_key(current, ctx->encryptionMethod);
    rc4_wipe(&once);
    // The direction's RC4 restarts from the new key instead of continuing the old keystream.
    rc4_wipe(cipher);
    rc4_set_key(cipher, current, ctx->key_len);
    OPENSSL_cleanse(sha, sizeof(sha));
    OPENSSL_cleanse(temp, sizeof(temp));
}

int rdpc_send_secure_channel_flags(_rdpc* ctx, const uint8_t* body, int length, int channel,
                                   uint16_t flags) {
    // The MCS length also counts the 12-byte security header.
    if (length < 0 || length > kMaxGatheredBody)
        return -1;
    if (!buff_zero_and_push_mcspdu_sndrq(
            &ctx->send, static_cast<uint16_t>(ctx->UserChannelId - 1001),
            io_channel_or(ctx, channel), static_cast<uint16_t>(length + kSecurityHeaderSize)))
        return -1;
    return seal_and_send(ctx, body, length, flags);
}

int rdpc_send_secure_non_contigous_channel_flags(_rdpc* ctx, const rdpc_bytes parts[4], int channel,
                                                 uint16_t flags) {
    // Copies the four parts in order into one stack buffer; a negative length or a total over
    // kMaxGatheredBody fails before anything is sent.
    uint8_t body[kMaxGatheredBody];
    _safe_buffer gather;
    sb_init_write(&gather, body, sizeof(body));
    for (int i = 0; i < 4; ++i)
        if (parts[i].length < 0 ||
            !sb_put_bytes(&gather, parts[i].data, static_cast<uint32_t>(parts[i].length)))
            return -1;
    return rdpc_send_secure_channel_flags(ctx, body, gather.end, channel, flags);
}

int rdpc_send_secure_non_contigous(_rdpc* ctx, const rdpc_bytes parts[4], int channel) {
    return rdpc_send_secure_non_contigous_channel_flags(ctx, parts, channel, SEC_ENCRYPT);
}

int rdpc_send_plain_flags(_rdpc* ctx, const uint8_t* body, int length, uint16_t flags) {
    _safe_buffer* s = &ctx->send;
    // A clear PDU's security header is only flags and a zero flagsHi, so the MCS length is length
    // + 4 and there is no MAC.
    if (length < 0 || length > kMaxGatheredBody ||
        !buff_zero_and_push_mcspdu_sndrq(s, static_cast<uint16_t>(ctx->UserChannelId - 1001),
                                         ctx->MCSChannelId, static_cast<uint16_t>(length + 4)) ||
        !sb_put_u16le(s, flags) || !sb_put_u16le(s, 0) ||
        !sb_put_bytes(s, body, static_cast<uint32_t>(length)))
        return -1;
    return ctx->piodrv->send(ctx->piodrv_ctx, s->buff, s->end);
}

int rdpc_decrypt_secure(_rdpc* ctx, uint16_t* channel_id, uint16_t* sec_flags) {
    _safe_buffer* s = &ctx->recv;
    // Reads from the start of ctx->recv, which must hold exactly one whole TPKT packet.
    s->curr = 0;
    const uint8_t* h = sb_get_ptr(s, 14);
    // The fixed bytes at offsets 0, 1, 6 and 7 must match; the TPKT length is big-endian at bytes
    // 2-3 and the channel at 10-11.
    if (h == nullptr || h[0] != 0x03 || h[1] != 0x00 || !(h[6] & 0x80) || h[7] != 0x68)
        return -1;
    uint32_t tpkt_len = (static_cast<uint32_t>(h[2]) << 8) | h[3];
    uint32_t user_len = h[13];
    uint32_t header_len = 14;
    // A set high bit in byte 13 means a two-byte length: 0x81 then 0x20 gives 0x120 (288) and a
    // 15-byte header, so the TPKT length must be 303 and equal the received size.
    if (user_len & 0x80) {
        uint8_t low;
        if (!sb_get_u8(s, &low))
            return -1;
        user_len = ((user_len & 0x7F) << 8) | low;
        header_len = 15;
    }
    if (tpkt_len != user_len + header_len || tpkt_len != static_cast<uint32_t>(s->end))
        return -1;
    uint16_t channel = static_cast<uint16_t>((h[10] << 8) | h[11]);
    uint16_t flags, flags_hi;
    if (!sb_get_u16le(s, &flags) || !sb_get_u16le(s, &flags_hi))
        return -1;
    if (!(flags & SEC_ENCRYPT)) {
        // At level 2 and above the server encrypts everything it sends; only licensing may
        // legitimately travel in the clear (level 1 encrypts client-to-server traffic only).
        if (ctx->encryptionLevel >= 2 && !(flags & SEC_LICENSE_PKT))
            return RDPC_ERR_NOT_ENCRYPTED;
        *channel_id = channel;
        *sec_flags = flags;
        return 1;
    }
    uint8_t signature[8];
    if (!sb_get_bytes(s, signature, sizeof(signature)))
        return -1;
    uint8_t* body = sb_pointer(s);
    int n = sb_remaining(s);
    uint8_t mac[8];
    // The body is decrypted in place and the MAC computed over the plaintext; the count of packets
    // verified so far is hashed only when the server set SEC_SECURE_CHECKSUM.
    crypt_and_sign(
        ctx, &ctx->rc4_decrypt, mac, body, body, n,
        (flags & SEC_SECURE_CHECKSUM) ? static_cast<int64_t>(ctx->decrypted_packets) : -1,
        sha1_rc4_mode::open);
    if (CRYPTO_memcmp(mac, signature, sizeof(mac)) != 0)
        return -1;
    // Only verified packets are counted, and the key update follows the count as on the sending
    // side.
    ++ctx->decrypted_packets;
    rpdc_sec_update_session_keys(ctx, 0);
    *channel_id = channel;
    *sec_flags = flags;
    return 1;
}
