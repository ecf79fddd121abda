// Standard RDP security (MS-RDPBCGR 5.3, non-FIPS): the Security Exchange, session keys, MAC,
// RC4 with key updates every 4,096 packets, and the encrypting send and decrypting receive paths.
#pragma once

#include <cstdint>

#include "rdp/Hashes.h"
#include "rdp/RDPContext.h"

enum : uint16_t {
    SEC_EXCHANGE_PKT = 0x0001,
    SEC_ENCRYPT = 0x0008,
    SEC_RESET_SEQNO = 0x0010,
    SEC_IGNORE_SEQNO = 0x0020,
    SEC_INFO_PKT = 0x0040,
    SEC_LICENSE_PKT = 0x0080,
    SEC_REDIRECTION_PKT = 0x0400,
    SEC_SECURE_CHECKSUM = 0x0800,
};

// n bytes from the system's secure random source; false when it fails.
bool secure_random(uint8_t* buffer, int n);

// base^exponent mod modulus over big-endian byte strings; -1 when the modulus is not shorter than
// the output capacity or the arithmetic fails.
int rdpc_rsa_exptmod(const uint8_t* base, int base_len, const uint8_t* exponent, int exponent_len,
                     const uint8_t* modulus, int modulus_len, uint8_t* out, int out_capacity,
                     int* out_len);

// Encrypts `random` (32 bytes) with a little-endian RSA key (modulus of keylen bytes incl. its 8
// zero bytes) into keylen little-endian bytes, zero-padded. 1 or -1.
int rdpc_rsa_encrypt_random(const uint8_t* random, int random_len, const uint8_t* modulus_le,
                            uint32_t keylen, uint32_t exponent, uint8_t* out);

// State 11: sends the Security Exchange, derives the keys, sends the Client Info.
int rdpc_security_commence(_rdpc* ctx);

void rdpc_sec_generate_inital_session_keys(_rdpc* ctx);
// Hashes mac_key (key_len bytes) and pad2 into mac_md5_prefix, where every MAC's MD5 starts; the
// key set-up calls it, and so must anything else that sets mac_key or key_len.
void rdpc_sec_prime_mac(_rdpc* ctx);
// MAC signature of data; count >= 0 gives the salted MAC (SEC_SECURE_CHECKSUM).
void rdpc_sec_get_mac(const _rdpc* ctx, uint8_t out[8], const uint8_t* data, uint32_t length,
                      int64_t count);
// Direction 1 encrypt, 0 decrypt: updates that direction's key when its counter is a multiple of
// 4,096 (the old key is wiped).
void rpdc_sec_update_session_keys(_rdpc* ctx, int direction);

// Sends one encrypted PDU on a channel (-1: the I/O channel) with the given security flags.
int rdpc_send_secure_channel_flags(_rdpc* ctx, const uint8_t* body, int length, int channel,
                                   uint16_t flags);
// Gathers four runs of bytes (at most 65,534) into one body and sends it as above; the MCS
// header carries at most 32,755 bytes of body, so a longer one fails.
int rdpc_send_secure_non_contigous_channel_flags(_rdpc* ctx, const rdpc_bytes parts[4], int channel,
                                                 uint16_t flags);
int rdpc_send_secure_non_contigous(_rdpc* ctx, const rdpc_bytes parts[4], int channel);
// Sends a PDU on the I/O channel with a basic security header and no encryption (licensing).
int rdpc_send_plain_flags(_rdpc* ctx, const uint8_t* body, int length, uint16_t flags);

// Parses the Send-Data-Indication in ctx->recv and its security header, checks and decrypts the
// body in place; leaves ctx->recv at the start of the body. 1 or negative.
int rdpc_decrypt_secure(_rdpc* ctx, uint16_t* channel_id, uint16_t* sec_flags);
