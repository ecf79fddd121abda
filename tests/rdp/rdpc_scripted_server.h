// A small scripted RDP server for core tests. It holds an RSA key made with OpenSSL, answers the
// connection sequence with hand-built PDUs, recovers the client random with its private key and
// derives the session keys on its own from MS-RDPBCGR 5.3 (OpenSSL's MD5, SHA-1 and RC4, not the
// core's code), so it can check and produce encrypted traffic independently of the core.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <openssl/rsa.h>

namespace pellam::test {

using Bytes = std::vector<uint8_t>;

// Keeps only the hex digits, so spaced strings such as "0400 0000 00000000" read the same as
// unspaced ones, then turns each pair into a byte. An odd trailing digit is dropped: "0a 1" gives
// the digits "0a1" and the single byte 0x0A.
inline Bytes hexBytes(const std::string& hex) {
    Bytes out;
    std::string digits;
    for (char c : hex)
        if (isxdigit(static_cast<unsigned char>(c)))
            digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Low byte first: 0x0C01 is written as 01 0C.
inline void putU16le(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Two little-endian halves, low half first: 0x00080004 becomes 04 00 08 00.
inline void putU32le(Bytes& b, uint32_t v) {
    putU16le(b, static_cast<uint16_t>(v));
    putU16le(b, static_cast<uint16_t>(v >> 16));
}
// High byte first, for the MCS and PER fields of the connection PDUs.
inline void putU16be(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
inline void append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
// Takes the left side by value, so the result is a new vector and neither operand changes.
inline Bytes operator+(Bytes a, const Bytes& b) {
    append(a, b);
    return a;
}
// No bounds check: the caller must keep at + 1 inside b.
inline uint16_t getU16le(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
inline uint32_t getU32le(const Bytes& b, size_t at) {
    return getU16le(b, at) | (static_cast<uint32_t>(getU16le(b, at + 2)) << 16);
}

// Feeding the pieces in order gives the hash of their concatenation. The output is sized for the
// largest digest, then trimmed to what was written: 16 bytes for MD5, 20 for SHA-1.
inline Bytes digest(const char* name, std::initializer_list<Bytes> pieces) {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    EVP_DigestInit_ex(c, EVP_get_digestbyname(name), nullptr);
    for (const Bytes& p : pieces) EVP_DigestUpdate(c, p.data(), p.size());
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int n = 0;
    EVP_DigestFinal_ex(c, out.data(), &n);
    EVP_MD_CTX_free(c);
    out.resize(n);
    return out;
}
inline Bytes md5(std::initializer_list<Bytes> p) {
    return digest("MD5", p);
}
inline Bytes sha1(std::initializer_list<Bytes> p) {
    return digest("SHA1", p);
}
// The caller must keep n within b.size(). The same holds for at + n in slice.
inline Bytes first(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + n);
}
inline Bytes slice(const Bytes& b, size_t at, size_t n) {
    return Bytes(b.begin() + at, b.begin() + at + n);
}
// The bytes of s without its terminating NUL.
inline Bytes text(const char* s) {
    return Bytes(s, s + strlen(s));
}
inline Bytes le32(uint32_t v) {
    Bytes b;
    putU32le(b, v);
    return b;
}

// OpenSSL's RC4 (legacy provider), used as the oracle's cipher.
class OracleRc4 {
public:
    // Copying is deleted because the object owns m_ctx, which the destructor frees.
    OracleRc4() = default;
    OracleRc4(const OracleRc4&) = delete;
    OracleRc4& operator=(const OracleRc4&) = delete;
    ~OracleRc4() { EVP_CIPHER_CTX_free(m_ctx); }
    void setKey(const Bytes& key) {
        // The static locals load the providers once per process, before the first RC4 fetch.
        static OSSL_PROVIDER* legacy = OSSL_PROVIDER_load(nullptr, "legacy");
        static OSSL_PROVIDER* fallback = OSSL_PROVIDER_load(nullptr, "default");
        (void)legacy;
        (void)fallback;
        // A fresh context per key restarts the keystream, so a rekey starts from the new key's
        // first byte.
        EVP_CIPHER_CTX_free(m_ctx);
        m_ctx = EVP_CIPHER_CTX_new();
        EVP_CIPHER* rc4 = EVP_CIPHER_fetch(nullptr, "RC4", "provider=legacy");
        EVP_EncryptInit_ex2(m_ctx, rc4, nullptr, nullptr, nullptr);
        // The key length is set to key.size() before the key goes in, so 8-byte keys are taken as
        // 8 bytes and not at the cipher's default length.
        EVP_CIPHER_CTX_set_key_length(m_ctx, static_cast<int>(key.size()));
        EVP_EncryptInit_ex2(m_ctx, nullptr, key.data(), nullptr, nullptr);
        EVP_CIPHER_free(rc4);
    }
    // The keystream carries on from the previous call, so successive calls act as one stream.
    // Empty input returns empty without touching the context.
    Bytes run(const Bytes& in) {
        Bytes out(in.size());
        int n = 0;
        if (!in.empty())
            EVP_EncryptUpdate(m_ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        return out;
    }
    // A throwaway cipher used once, as countPacket does when it encrypts a value with itself.
    static Bytes once(const Bytes& key, const Bytes& in) {
        OracleRc4 r;
        r.setKey(key);
        return r.run(in);
    }

private:
    EVP_CIPHER_CTX* m_ctx = nullptr;
};

inline const Bytes& pad1() {
    static const Bytes p(40, 0x36);
    return p;
}
inline const Bytes& pad2() {
    static const Bytes p(48, 0x5C);
    return p;
}

// One direction of standard RDP security, as MS-RDPBCGR 5.3.5-5.3.7 describe it.
struct OracleDirection {
    // initial keeps the first key of the session, which every key update hashes; current is the
    // key in use.
    Bytes initial, current;
    uint32_t method = 2;
    // Packets processed in this direction since start; sealServerPdu also uses it as the salted
    // MAC counter.
    uint32_t count = 0;
    OracleRc4 rc4;

    void start(const Bytes& key) {
        initial = current = key;
        rc4.setKey(current);
    }
    // Overwrites leading key bytes only for methods 1 and 8: three bytes for 1, one for 8. Any
    // other method leaves k unchanged.
    void salt(Bytes& k) const {
        if (method == 1) {
            k[0] = 0xD1, k[1] = 0x26, k[2] = 0x9E;
        } else if (method == 8) {
            k[0] = 0xD1;
        }
    }
    // Counts one packet and updates the key every 4,096 packets.
    void countPacket() {
        // The increment comes first, so the 4,096th packet triggers the update and packet 4,097 is
        // the first under the new key.
        if (++count % 4096 != 0)
            return;
        // The hash is cut to the current key's length, 8 or 16 bytes, so the new key keeps the old
        // size.
        Bytes t = md5({initial, pad2(), sha1({initial, pad1(), current})});
        t.resize(current.size());
        // The truncated hash encrypted with itself as key becomes the next key, salted like the
        // first one.
        Bytes next = OracleRc4::once(t, t);
        salt(next);
        current = next;
        rc4.setKey(current);
    }
};

struct OracleKeys {
    Bytes mac_key;
    OracleDirection client_to_server, server_to_client;

    static Bytes saltedHash(const Bytes& s, const char* i, const Bytes& cr, const Bytes& sr) {
        return md5({s, sha1({text(i), s, cr, sr})});
    }

    void derive(const Bytes& cr, const Bytes& sr, uint32_t method) {
        // The pre-master is 48 bytes: the first 24 bytes of each random.
        Bytes pre = first(cr, 24);
        append(pre, first(sr, 24));
        // Three salted hashes of 16 bytes each make a 48-byte master; the same steps on the master
        // give the 48-byte blob.
        Bytes master = saltedHash(pre, "A", cr, sr);
        append(master, saltedHash(pre, "BB", cr, sr));
        append(master, saltedHash(pre, "CCC", cr, sr));
        Bytes blob = saltedHash(master, "X", cr, sr);
        append(blob, saltedHash(master, "YY", cr, sr));
        append(blob, saltedHash(master, "ZZZ", cr, sr));
        // The blob splits into three: bytes 0-15 are the MAC key, 16-31 seed the server-to-client
        // key, 32-47 the client-to-server key.
        mac_key = first(blob, 16);
        Bytes c2s = md5({slice(blob, 32, 16), cr, sr});  // the client's encryption key
        Bytes s2c = md5({slice(blob, 16, 16), cr, sr});
        client_to_server.method = server_to_client.method = method;
        // Methods 1 and 8 cut all three keys to 8 bytes and salt them; client_to_server.salt
        // serves for all three because both directions hold the same method.
        if (method == 1 || method == 8) {
            mac_key.resize(8);
            c2s.resize(8);
            s2c.resize(8);
            client_to_server.salt(mac_key);
            client_to_server.salt(c2s);
            client_to_server.salt(s2c);
        }
        client_to_server.start(c2s);
        server_to_client.start(s2c);
    }

    // Without a count this is the plain MAC. With a non-negative count, its 32-bit little-endian
    // value is hashed after the data.
    Bytes mac(const Bytes& data, int64_t salted_count = -1) const {
        Bytes len = le32(static_cast<uint32_t>(data.size()));
        Bytes sha =
            salted_count >= 0
                ? sha1({mac_key, pad1(), len, data, le32(static_cast<uint32_t>(salted_count))})
                : sha1({mac_key, pad1(), len, data});
        // Only the first 8 bytes of the MD5 are kept, the size of the MAC field in the security
        // header.
        return first(md5({mac_key, pad2(), sha}), 8);
    }
};

// TPKT + X.224 data + MCS Send-Data-Indication around user data.
inline Bytes sendDataIndication(uint16_t initiator, uint16_t channel, const Bytes& user) {
    // Bytes 2 and 3 hold the TPKT length and are filled once the packet is complete.
    Bytes b = {0x03, 0x00, 0, 0, 0x02, 0xF0, 0x80, 0x68};
    putU16be(b, initiator);
    putU16be(b, channel);
    b.push_back(0x70);
    // Lengths above 127 use the two-byte form with the high bit set: 200 bytes become 0x80C8.
    if (user.size() > 127)
        putU16be(b, static_cast<uint16_t>(0x8000 | user.size()));
    else
        b.push_back(static_cast<uint8_t>(user.size()));
    append(b, user);
    // The TPKT length counts the whole packet, header included, in big-endian order.
    b[2] = static_cast<uint8_t>(b.size() >> 8);
    b[3] = static_cast<uint8_t>(b.size());
    return b;
}

// The server: RSA key, PDU builders, key oracle.
class ScriptedServer {
public:
    // The channel that sealServerPdu uses when it is given channel 0.
    uint16_t io_channel = 1003;
    uint16_t user_initiator = 6;  // the client's user channel is 1007
    // method and level go into the security data of connectResponse; method also chooses the key
    // sizes in derive.
    uint32_t method = 2;
    uint32_t level = 2;
    // A fixed server random, so the client random is the only input to the session keys that
    // varies between runs.
    Bytes server_random = Bytes(32, 0x5A);
    OracleKeys keys;

    // With the default 512 bits the modulus is 64 bytes, which sets the sizes in
    // proprietaryCertificate and rsaDecryptLe.
    explicit ScriptedServer(int bits = 512) { m_key = EVP_RSA_gen(static_cast<unsigned>(bits)); }
    ~ScriptedServer() { EVP_PKEY_free(m_key); }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    EVP_PKEY* key() const { return m_key; }

    // BN_bn2bin writes the modulus big-endian with no leading zero bytes.
    Bytes modulusBigEndian() const {
        BIGNUM* n = nullptr;
        EVP_PKEY_get_bn_param(m_key, OSSL_PKEY_PARAM_RSA_N, &n);
        Bytes out(static_cast<size_t>(BN_num_bytes(n)));
        BN_bn2bin(n, out.data());
        BN_free(n);
        return out;
    }

    // A proprietary certificate (RSA1 blob) of the key.
    Bytes proprietaryCertificate(int keylen_adjust = 0) const {
        // The blob carries the modulus little-endian with 8 zero bytes after it. A 64-byte modulus
        // gives keylen 72 and a blob length field of 92.
        Bytes mod = modulusBigEndian();
        std::reverse(mod.begin(), mod.end());
        uint32_t keylen = static_cast<uint32_t>(mod.size() + 8);
        Bytes c;
        putU32le(c, 1);  // dwVersion
        putU32le(c, 1);
        putU32le(c, 1);
        putU16le(c, 6);
        putU16le(c, static_cast<uint16_t>(20 + keylen));
        putU32le(c, 0x31415352);
        // keylen_adjust changes only the declared key length, so a test can send a length that
        // disagrees with the bytes that follow.
        putU32le(c, keylen + keylen_adjust);
        putU32le(c, static_cast<uint32_t>(mod.size() * 8));
        putU32le(c, static_cast<uint32_t>(mod.size() - 1));
        putU32le(c, 65537);
        append(c, mod);
        append(c, Bytes(8, 0));
        putU16le(c, 8);
        putU16le(c, 72);
        // The signature is 72 filler bytes, not computed from the key.
        append(c, Bytes(72, 0xEE));
        return c;
    }

    Bytes connectionConfirm() const { return hexBytes("030000130ed000001234000201080000000000"); }

    // The Connect-Response: the MCS and GCC header with two-byte lengths (as xrdp writes it), then
    // the server data blocks.
    Bytes connectResponse(const std::vector<uint16_t>& channel_ids,
                          const Bytes& certificate) const {
        // Core block, then the security block, whose length is 20 fixed bytes plus the 32-byte
        // random plus the certificate.
        Bytes blocks;
        putU16le(blocks, 0x0C01);
        putU16le(blocks, 12);
        putU32le(blocks, 0x00080004);
        putU32le(blocks, 0);
        putU16le(blocks, 0x0C02);
        putU16le(blocks, static_cast<uint16_t>(20 + 32 + certificate.size()));
        putU32le(blocks, method);
        putU32le(blocks, level);
        putU32le(blocks, 32);
        putU32le(blocks, static_cast<uint32_t>(certificate.size()));
        append(blocks, server_random);
        append(blocks, certificate);
        Bytes net;
        putU16le(net, 0x0C03);
        // The channel list is padded to an even count. For {1004}: 4 header + 2 I/O channel + 2
        // count + 2 id + 2 padding = 12 bytes, and 8 + 4 * 1 = 12.
        putU16le(net, static_cast<uint16_t>(8 + 4 * ((channel_ids.size() + 1) / 2)));
        putU16le(net, io_channel);
        putU16le(net, static_cast<uint16_t>(channel_ids.size()));
        for (uint16_t id : channel_ids) putU16le(net, id);
        if (channel_ids.size() % 2)
            putU16le(net, 0);
        append(blocks, net);
        return connectResponseWithBlocks(blocks);
    }

    static Bytes connectResponseWithBlocks(const Bytes& blocks) {
        // GCC: T.124 object identifier, ConnectPDU length (0x2A whatever follows, as servers
        // write it), Conference Create Response, H.221 key "McDn", PER length of the blocks.
        Bytes gcc = hexBytes("000514007c0001 2a 14760a01010001c000 4d63446e");
        // The blocks' length is always written in the two-byte form, whatever their size.
        putU16be(gcc, static_cast<uint16_t>(0x8000 | blocks.size()));
        append(gcc, blocks);
        Bytes response = hexBytes(
            "0a0100"                                                    // result rt-successful
            "020100"                                                    // calledConnectId
            "301a020122020103020100020101020100020101020300fff8020102"  // domainParameters
            "0482");
        // Each enclosing layer writes its own two-byte length after its fixed bytes, and the TPKT
        // length is patched last.
        putU16be(response, static_cast<uint16_t>(gcc.size()));
        append(response, gcc);
        Bytes b = hexBytes("0300000002f0807f6682");
        putU16be(b, static_cast<uint16_t>(response.size()));
        append(b, response);
        b[2] = static_cast<uint8_t>(b.size() >> 8);
        b[3] = static_cast<uint8_t>(b.size());
        return b;
    }

    Bytes attachUserConfirm() const {
        // The fixed bytes already carry a total of 0x0b = 11, which the 9 fixed bytes plus the
        // 2-byte initiator make up.
        Bytes b = hexBytes("0300000b02f0802e00");
        putU16be(b, user_initiator);
        return b;
    }
    Bytes channelJoinConfirm(uint16_t channel) const {
        // Total 0x0f = 15: 9 fixed bytes plus three 2-byte fields.
        Bytes b = hexBytes("0300000f02f0803e00");
        putU16be(b, user_initiator);
        putU16be(b, channel);
        putU16be(b, channel);
        return b;
    }

    // Recovers the client random from a Security Exchange PDU and derives the session keys.
    Bytes acceptSecurityExchange(const Bytes& pdu) {
        // The security header starts one byte later when the length at byte 13 uses the two-byte
        // form. The encrypted random's length sits 4 bytes in and its bytes 8 bytes in; the PDU
        // must be long enough.
        size_t at = (pdu[13] & 0x80) ? 15 : 14;
        uint32_t len = getU32le(pdu, at + 4);
        const Bytes random = rsaDecryptLe(Bytes(pdu.begin() + static_cast<long>(at + 8),
                                                pdu.begin() + static_cast<long>(at + 8 + len)),
                                          32);
        // The keys depend on this call: openClientPdu and sealServerPdu use whatever keys the last
        // exchange derived.
        keys.derive(random, server_random, method);
        return random;
    }

    // Raw RSA decryption of a little-endian encrypted value (client random, licensing premaster
    // secret).
    Bytes rsaDecryptLe(const Bytes& le, size_t plain_len) const {
        // After reversal, a little-endian field's trailing padding comes first. With a 72-byte
        // field and a 64-byte modulus, the first 8 bytes are dropped and the last 64 kept.
        Bytes enc = le;
        std::reverse(enc.begin(), enc.end());
        Bytes mod = modulusBigEndian();
        Bytes be(enc.end() - static_cast<long>(mod.size()), enc.end());
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_new(m_key, nullptr);
        EVP_PKEY_decrypt_init(c);
        // No padding: the result is the raw modulus-sized number, and its last plain_len bytes,
        // reversed back to little-endian, are the secret.
        EVP_PKEY_CTX_set_rsa_padding(c, RSA_NO_PADDING);
        Bytes plain(mod.size());
        size_t n = plain.size();
        EVP_PKEY_decrypt(c, plain.data(), &n, be.data(), be.size());
        EVP_PKEY_CTX_free(c);
        Bytes out(plain.end() - static_cast<long>(plain_len), plain.end());
        std::reverse(out.begin(), out.end());
        return out;
    }

    // Decrypts a client PDU sent with a security header; checks its MAC. Returns the body and
    // its security flags.
    bool openClientPdu(const Bytes& pdu, Bytes* body, uint16_t* flags) {
        // Same header offset rule as acceptSecurityExchange: the flags, then 8 MAC bytes at offset
        // 4, then the encrypted body.
        size_t at = (pdu[13] & 0x80) ? 15 : 14;
        *flags = getU16le(pdu, at);
        Bytes mac(pdu.begin() + at + 4, pdu.begin() + at + 12);
        Bytes enc(pdu.begin() + at + 12, pdu.end());
        *body = keys.client_to_server.rc4.run(enc);
        // The count advances even when the MAC then fails, so the oracle's cipher stays in step
        // with the client's.
        keys.client_to_server.countPacket();
        return keys.mac(*body) == mac;
    }

    // An encrypted server PDU on a channel (0: the I/O channel).
    Bytes sealServerPdu(const Bytes& body, uint16_t flags = 0x0008, uint16_t channel = 0,
                        bool salted = false) {
        Bytes user;
        // A salted PDU adds 0x0800 to the flags and hashes the send count into the MAC, using the
        // count before this packet.
        uint16_t f = static_cast<uint16_t>(flags | (salted ? 0x0800 : 0));
        putU16le(user, f);
        putU16le(user, 0);
        append(user,
               keys.mac(body, salted ? static_cast<int64_t>(keys.server_to_client.count) : -1));
        // Encrypting before countPacket means a key update applies from the next packet on.
        append(user, keys.server_to_client.rc4.run(body));
        keys.server_to_client.countPacket();
        return sendDataIndication(1002, channel ? channel : io_channel, user);
    }

    // Neither MAC nor encryption: the key state and packet counts are untouched.
    static Bytes plainServerPdu(const Bytes& body, uint16_t flags, uint16_t channel) {
        Bytes user;
        putU16le(user, flags);
        putU16le(user, 0);
        append(user, body);
        return sendDataIndication(1002, channel, user);
    }

    // A Demand Active with the given capability sets (type, body).
    static Bytes demandActive(uint32_t share_id,
                              const std::vector<std::pair<uint16_t, Bytes>>& sets) {
        Bytes caps;
        // Each capability set is its type and a length that counts its own 4-byte header.
        for (const auto& [type, body] : sets) {
            putU16le(caps, type);
            putU16le(caps, static_cast<uint16_t>(4 + body.size()));
            append(caps, body);
        }
        Bytes b;
        // The total length is patched at the end. With generalCaps (24-byte set) and bitmapCaps
        // (28-byte set) it comes to 78.
        putU16le(b, 0);
        putU16le(b, 0x0011);
        putU16le(b, 1002);
        putU32le(b, share_id);
        // The source descriptor is 4 bytes: "RDP" and the NUL pushed after it.
        putU16le(b, 4);
        putU16le(b, static_cast<uint16_t>(4 + caps.size()));
        append(b, text("RDP"));
        b.push_back(0);
        putU16le(b, static_cast<uint16_t>(sets.size()));
        putU16le(b, 0);
        append(b, caps);
        putU32le(b, 0);  // sessionId
        b[0] = static_cast<uint8_t>(b.size());
        b[1] = static_cast<uint8_t>(b.size() >> 8);
        return b;
    }

    // A 20-byte body whose third field is protocol.
    static Bytes generalCaps(uint16_t protocol = 0x0200) {
        Bytes g;
        putU16le(g, 1);
        putU16le(g, 3);
        putU16le(g, protocol);
        append(g, Bytes(14, 0));
        return g;
    }
    // A 24-byte body with bpp first; ScriptedRdpPeer::demandActive writes the desktop width and
    // height into bytes 8 to 11.
    static Bytes bitmapCaps(uint16_t bpp) {
        Bytes b;
        putU16le(b, bpp);
        append(b, Bytes(22, 0));
        return b;
    }

    // A server data PDU (share data header + body).
    static Bytes dataPdu(uint32_t share_id, uint8_t pdu_type2, const Bytes& body,
                         uint8_t compressed_type = 0, uint16_t compressed_length = 0) {
        Bytes b;
        // The length is written twice, once in each header: 18 is a 6-byte control header plus a
        // 12-byte data header before the body.
        putU16le(b, static_cast<uint16_t>(18 + body.size()));
        putU16le(b, 0x0017);
        putU16le(b, 1002);
        putU32le(b, share_id);
        b.push_back(0);
        b.push_back(1);
        putU16le(b, static_cast<uint16_t>(18 + body.size()));
        b.push_back(pdu_type2);
        b.push_back(compressed_type);
        putU16le(b, compressed_length);
        append(b, body);
        return b;
    }

private:
    // Owned: made in the constructor and freed in the destructor, which is why copying is deleted.
    EVP_PKEY* m_key = nullptr;
};

}  // namespace pellam::test
