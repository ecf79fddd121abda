// Standard RDP security: the Security Exchange, keys, MAC, re-keying and the receive rules,
// checked against the scripted server's own derivation (OpenSSL's MD5/SHA-1/RC4 and RSA), and the
// server certificates (proprietary and X.509 made with OpenSSL).
#include <gtest/gtest.h>
#include <openssl/x509.h>

#include "rdp/RDPCerts.h"
#include "rdp/RDPSecurity.h"
#include "rdpc_session_fixture.h"

namespace {

using namespace pellam::test;

// Copies n bytes from a fixed array in the context into a Bytes, so key and random arrays compare
// against the scripted server's vectors with EXPECT_EQ.
Bytes field(const uint8_t* p, size_t n) {
    return Bytes(p, p + n);
}

// Steps through the sequence one PDU at a time instead of using connect(), so the sent log can be
// cleared just before the last join confirm and the Security Exchange captured on its own.
TEST(RdpcSecurityExchange, EncryptsTheRandomAndDerivesTheServersKeys) {
    SessionFixture f;
    ASSERT_EQ(1, f.start());
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
    ASSERT_EQ(
        1, feed(f.ctx.get(), f.server.connectResponse({1004}, f.server.proprietaryCertificate())));
    // A proprietary certificate's keylen counts the modulus plus 8 zero bytes, so 72 means a
    // 64-byte, 512-bit modulus.
    EXPECT_EQ(72u, f.ctx->serverRsaPublicKey.keylen);
    EXPECT_EQ(65537u, f.ctx->serverRsaPublicKey.pubExp);
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.attachUserConfirm()));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1007)));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1003)));
    // Everything sent so far is dropped, so the count below holds only what the last confirm makes
    // the client send.
    f.driver.sent.clear();
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1004)));
    // The final join confirm is what releases both PDUs, in this order.
    ASSERT_EQ(2u, f.driver.sent.size()) << "Security Exchange, then Client Info";
    const Bytes& exchange = f.driver.sent[0];
    // Send-Data-Request for 80 bytes from user 6 on channel 1003; flags 0x0201; length 72.
    EXPECT_EQ(hexBytes("0300005e02f08064 0006 03eb 70 50 0102 0000 48000000"),
              Bytes(exchange.begin(), exchange.begin() + 22));
    // 22 bytes of headers and flags, then the encrypted random, which takes keylen bytes.
    ASSERT_EQ(22u + 72u, exchange.size());
    // The RSA result is as long as the 64-byte modulus, so the last 8 of the 72 bytes are the zero
    // padding.
    EXPECT_EQ(Bytes(8, 0), Bytes(exchange.end() - 8, exchange.end())) << "zero-padded to keylen";

    // The scripted server decrypts the random with its private key and derives its own keys from
    // it, which gives an independent derivation to compare with.
    Bytes random = f.server.acceptSecurityExchange(exchange);
    EXPECT_EQ(random, field(f.ctx->clientRandom, 32));
    // 16 matches the 128-bit row of MethodsAndSalts.
    EXPECT_EQ(16, f.ctx->key_len);
    EXPECT_EQ(f.server.keys.mac_key, field(f.ctx->mac_key, 16));
    // Directions cross over: the client encrypts with the server's client_to_server key and
    // decrypts with its server_to_client key.
    EXPECT_EQ(f.server.keys.client_to_server.initial, field(f.ctx->init_enc_key, 16));
    EXPECT_EQ(f.server.keys.server_to_client.initial, field(f.ctx->init_dec_key, 16));
}

TEST(RdpcSessionKeys, MethodsAndSalts) {
    const struct {
        const char* why;
        uint32_t method;
        uint8_t key_len;
        // Expected leading bytes of the MAC key; left empty for the unsalted case, so that
        // comparison checks nothing and only the full-key check below counts.
        Bytes mac_key_start;
    } kCases[] = {
        {"40-bit keys begin with the standard's salt", 1, 8, hexBytes("d1269e")},
        {"56-bit keys begin with D1", 8, 8, hexBytes("d1")},
        {"128-bit keys are unsalted", 2, 16, {}},
    };
    // A fresh fixture per case, since the method is fixed when the server answers the
    // Connect-Initial.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.server.method = c.method;
        f.connect();  // the oracle opened the Client Info: both sides derived the same keys
        EXPECT_EQ(c.key_len, f.ctx->key_len);
        EXPECT_EQ(c.mac_key_start, field(f.ctx->mac_key, c.mac_key_start.size()));
        // Compares the whole key_len, 8 bytes for the salted methods and 16 for the 128-bit one.
        EXPECT_EQ(f.server.keys.mac_key, field(f.ctx->mac_key, c.key_len));
        f.activate();  // encrypted traffic both ways with these keys
    }
}

// 4,200 packets pass the 4,096 boundary once in each direction, and then 104 more are sealed and
// checked with the updated keys; it runs for the 128-bit and the 40-bit method.
TEST(RdpcSessionKeys, UpdateEvery4096PacketsBothWays) {
    for (uint32_t method : {2u, 1u}) {
        SCOPED_TRACE(method);
        SessionFixture f;
        f.server.method = method;
        f.connect();
        f.activate();
        // A body the client accepts and otherwise leaves alone, so the only lasting effect of each
        // packet is on the decryption state.
        Bytes ignored =
            ScriptedServer::dataPdu(SessionFixture::kShareId, 0x36, hexBytes("00000000"));
        // Kept to show that the current decryption key has moved away from the initial one after
        // the update.
        Bytes initial_dec = field(f.ctx->init_dec_key, f.ctx->key_len);
        for (int i = 0; i < 4200; ++i) {
            // The last argument of sealServerPdu alternates, so both of its forms are accepted
            // before and after the update.
            bool salted = i % 2 == 0;
            ASSERT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(ignored, 0x0008, 0, salted)))
                << i;
            // Checked on the iteration where the server's counter reads 4096, just after the
            // packet that brings both sides to their update.
            if (f.server.keys.server_to_client.count == 4096) {
                EXPECT_NE(initial_dec, field(f.ctx->curr_dec_key, f.ctx->key_len));
                EXPECT_EQ(f.server.keys.server_to_client.current,
                          field(f.ctx->curr_dec_key, f.ctx->key_len));
            }
        }
        // Each send advances the client's encryption counter; 4,200 crosses its update as well.
        for (int i = 0; i < 4200; ++i) ASSERT_EQ(1, rdpc_send_key(f.ctx.get(), 0x4000, 0x1E));
        f.openSent();  // each one's MAC checked with the oracle's keys, updated at 4,096
        // After the update the client's current encryption key is the same as the one the server
        // updated to.
        EXPECT_EQ(f.server.keys.client_to_server.current,
                  field(f.ctx->curr_enc_key, f.ctx->key_len));
    }
}

TEST(RdpcReceive, SecurityHeaderRules) {
    // A licensing PDU, sent in the clear with the licensing flag in the cases below.
    Bytes license_done = hexBytes("ff03 1000 07000000 02000000 0400 0000");
    const struct {
        const char* why;
        uint32_t level;
        int corrupt_mac;  // 1: flip a body byte after sealing
        bool encrypted;
        bool license;
        int result;
    } kCases[] = {
        {"encrypted with a good MAC", 2, 0, true, false, 1},
        {"a MAC that does not match", 2, 1, true, false, -1},
        {"in the clear at level 2", 2, 0, false, false, RDPC_ERR_NOT_ENCRYPTED},
        {"in the clear at level 1, which only encrypts client traffic", 1, 0, false, false, 1},
        {"licensing in the clear at level 2", 2, 0, false, true, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        // Level 1 encrypts only client traffic, so a plain server PDU is accepted there; at level
        // 2 it is refused unless it is licensing.
        f.server.level = c.level;
        f.connect();
        Bytes body = c.license ? license_done : f.demandActive();
        // 0x0080 is the licensing-packet flag of the security header; the other plain PDUs carry
        // no flags.
        uint16_t flags = c.license ? 0x0080 : 0x0000;
        Bytes pdu = c.encrypted ? f.server.sealServerPdu(body)
                                : ScriptedServer::plainServerPdu(body, flags, 1003);
        // Changing the last byte of the sealed PDU alters the encrypted body after the MAC was
        // computed, so the client's check fails with -1.
        if (c.corrupt_mac)
            pdu.back() ^= 0x01;
        EXPECT_EQ(c.result, feed(f.ctx.get(), pdu));
    }
}

// Each PDU is complete at the framing level but its inner lengths do not fit; after connect()
// every one must fail with -1 rather than be read past its end.
TEST(RdpcReceive, LengthsMustAddUp) {
    const struct {
        const char* why;
        Bytes pdu;
    } kCases[] = {
        {"user-data length one short of the packet",
         hexBytes("0300001302f08068 0001 03eb 70 04 00000000 00")},
        {"two-byte length beyond the packet",
         hexBytes("0300001402f08068 0001 03eb 70 8010 00000000 00")},
        {"no room for the security header", hexBytes("0300001002f08068 0001 03eb 70 02 0000")},
        {"no room for the signature",
         hexBytes("0300001602f08068 0001 03eb 70 08 08000000 00000000")},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.connect();
        EXPECT_EQ(-1, feed(f.ctx.get(), c.pdu));
    }
}

// A self-signed X.509 certificate of the key, DER.
Bytes x509Of(EVP_PKEY* key) {
    X509* x = X509_new();
    // OpenSSL counts versions from zero, so 2 here is X.509 v3.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const uint8_t*>("t"), -1,
                               -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    // The first i2d_X509 call with a null output only measures; the second writes and advances p
    // past the encoding.
    int n = i2d_X509(x, nullptr);
    Bytes der(static_cast<size_t>(n));
    uint8_t* p = der.data();
    i2d_X509(x, &p);
    // The DER bytes are a separate copy, so freeing the certificate here leaves der intact.
    X509_free(x);
    return der;
}

Bytes chainOf(const std::vector<Bytes>& certs) {
    Bytes b;
    putU32le(b, 0x80000002);  // version 2, temporary bit set: only the low byte selects
    // The count, then each certificate prefixed by its own 32-bit little-endian length.
    putU32le(b, static_cast<uint32_t>(certs.size()));
    for (const Bytes& c : certs) {
        putU32le(b, static_cast<uint32_t>(c.size()));
        append(b, c);
    }
    append(b, Bytes(16, 0));  // padding servers add after the chain
    return b;
}

// Takes the certificate by value so the buffer stays alive for the parse; 512 is the size of the
// modulus array every caller passes, and the result is 1, -1 or an error code.
int parse(Bytes cert, _RSA_PUBLIC_KEY* key, uint8_t* modulus) {
    _safe_buffer s;
    sb_init_read(&s, cert.data(), static_cast<int32_t>(cert.size()));
    return parse_server_rsa_certificate(&s, modulus, 512, key);
}

TEST(RdpcCertificates, ProprietaryKeys) {
    ScriptedServer server;
    // Built by hand: its keylen of 520 is more than the 512 bytes parse allows for the modulus.
    Bytes big = hexBytes(
        "01000000 01000000 01000000 0600 1c02 52534131 08020000 00100000 ff010000 01000100");
    append(big, Bytes(520, 0x01));
    append(big, hexBytes("0800 0000"));
    Bytes wrong_magic = server.proprietaryCertificate();
    // Offset 16 is the first byte of the magic: 14 bytes of version, types and blob type, then the
    // 2-byte blob length, as proprietaryOf lays them out.
    wrong_magic[16] = 'X';
    Bytes wrong_sig_type = server.proprietaryCertificate();
    // With a 4-byte blob header and a 72-byte signature at the end, 76 bytes from the end is the
    // low byte of the signature blob's type.
    wrong_sig_type[wrong_sig_type.size() - 76] = 9;
    const struct {
        const char* why;
        Bytes cert;
        int result;
    } kCases[] = {
        {"keylen 72 with bitlen 512", server.proprietaryCertificate(), 1},
        {"keylen 71 with bitlen 512", server.proprietaryCertificate(-1), -1},
        {"a 4096-bit key (keylen 520)", big, -1},
        {"wrong magic", wrong_magic, -1},
        {"wrong signature blob type", wrong_sig_type, -1},
        {"unknown certificate version", hexBytes("03000000"), -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        _RSA_PUBLIC_KEY key{};
        uint8_t modulus[512] = {};
        EXPECT_EQ(c.result, parse(c.cert, &key, modulus));
    }
    // Every truncation of a good certificate fails instead of reading past it.
    Bytes good = server.proprietaryCertificate();
    // Every prefix from 0 bytes to one short of the whole; ASSERT stops at the first length that
    // does not fail, and the message reports it.
    for (size_t n = 0; n < good.size(); ++n) {
        _RSA_PUBLIC_KEY key{};
        uint8_t modulus[512] = {};
        ASSERT_EQ(-1,
                  parse(Bytes(good.begin(), good.begin() + static_cast<long>(n)), &key, modulus))
            << n;
    }
}

TEST(RdpcCertificates, X509Chains) {
    // Three servers for three distinct keys, so a key read from the wrong certificate would not
    // match expected.
    ScriptedServer first, second, last;
    Bytes expected = last.modulusBigEndian();
    // The client keeps the modulus little-endian, so the big-endian one is reversed for
    // comparison.
    std::reverse(expected.begin(), expected.end());
    const struct {
        const char* why;
        Bytes chain;
        int result;
    } kCases[] = {
        {"a chain of one certificate", chainOf({x509Of(last.key())}), -1},
        {"the last of three carries the key",
         chainOf({x509Of(first.key()), x509Of(second.key()), x509Of(last.key())}), 1},
        {"a chain of two", chainOf({x509Of(first.key()), x509Of(last.key())}), 1},
        {"last certificate cut short", chainOf({x509Of(first.key()), Bytes(40, 0x30)}), -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        _RSA_PUBLIC_KEY key{};
        uint8_t modulus[512] = {};
        EXPECT_EQ(c.result, parse(c.chain, &key, modulus));
        if (c.result == 1) {
            // The DER INTEGER has a leading zero (the top bit is set); it is dropped.
            EXPECT_EQ(expected.size() + 8, key.keylen);
            EXPECT_EQ(65537u, key.pubExp);
            EXPECT_EQ(expected, Bytes(modulus, modulus + expected.size()));
            // The 8 bytes between the modulus and keylen must be zero.
            EXPECT_EQ(Bytes(8, 0), Bytes(modulus + expected.size(), modulus + key.keylen));
        }
    }
}

// A DER element: tag, definite length (short or long form), contents.
Bytes der(uint8_t tag, const Bytes& contents) {
    Bytes b = {tag};
    if (contents.size() < 0x80) {
        b.push_back(static_cast<uint8_t>(contents.size()));
    } else {
        b.push_back(0x82);
        putU16be(b, static_cast<uint16_t>(contents.size()));
    }
    append(b, contents);
    return b;
}

// An unsigned DER INTEGER's contents: big-endian, a leading zero when the top bit is set.
Bytes derUnsigned(Bytes be) {
    if (be.empty() || be[0] & 0x80)
        be.insert(be.begin(), 0x00);
    return be;
}

// The shortest big-endian bytes of v (one byte for 0).
Bytes bigEndian(uint32_t v) {
    int shift = 24;
    while (shift > 0 && (v >> shift) == 0) shift -= 8;
    Bytes b;
    for (; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
    return b;
}

// The smallest certificate the key reader walks (it checks no signature, name or date), with the
// given modulus INTEGER contents and exponent, last in a chain of two.
Bytes x509ChainOf(const Bytes& modulusInteger, uint32_t exponent) {
    const Bytes rsaKey =
        der(0x30, der(0x02, modulusInteger) + der(0x02, derUnsigned(bigEndian(exponent))));
    // An empty algorithm SEQUENCE, then a BIT STRING whose first byte, zero unused bits, precedes
    // the RSA key.
    const Bytes spki = der(0x30, der(0x30, {}) + der(0x03, Bytes{0x00} + rsaKey));
    // Version [0] 2 and serial 7, then four empty SEQUENCEs in the places of signature algorithm,
    // issuer, validity and subject, then the key.
    const Bytes tbs = der(0x30, der(0xA0, der(0x02, {0x02})) + der(0x02, {0x07}) + der(0x30, {}) +
                                    der(0x30, {}) + der(0x30, {}) + der(0x30, {}) + spki);
    // The first certificate is an empty SEQUENCE; the last wraps the TBS alone, with no signature.
    return chainOf({der(0x30, {}), der(0x30, tbs)});
}

// A proprietary certificate of a little-endian modulus; bitlen counts the modulus field's bytes.
Bytes proprietaryOf(const Bytes& modulusLe, uint32_t exponent) {
    // For a 64-byte modulus: keylen 72, blob length 92, bitlen 512, datalen 63.
    const uint32_t keylen = static_cast<uint32_t>(modulusLe.size() + 8);
    Bytes c = hexBytes("01000000 01000000 01000000 0600");
    // 20 covers the five 32-bit fields before the modulus: magic, keylen, bitlen, datalen,
    // exponent.
    putU16le(c, static_cast<uint16_t>(20 + keylen));
    putU32le(c, 0x31415352);  // RSA1
    putU32le(c, keylen);
    // bitlen comes from the field size, not from the top byte, so 511- and 505-bit moduli still
    // claim 512.
    putU32le(c, static_cast<uint32_t>(modulusLe.size() * 8));
    putU32le(c, static_cast<uint32_t>(modulusLe.size() - 1));
    putU32le(c, exponent);
    append(c, modulusLe + Bytes(8, 0));
    // Signature blob of type 8 with 72 filler bytes, which the size-76 offset above relies on.
    append(c, hexBytes("0800 4800") + Bytes(72, 0xEE));
    return c;
}

// A big-endian modulus of `bytes` bytes whose top byte is `top` (in 64 bytes 0x80 makes 512 bits,
// 0x40 511, 0x01 505) over filler bytes.
Bytes modulusBe(size_t bytes, uint8_t top) {
    Bytes m(bytes, 0xA5);
    m[0] = top;
    return m;
}

// Turns a big-endian modulus into the little-endian order proprietary certificates carry.
Bytes reversed(Bytes b) {
    std::reverse(b.begin(), b.end());
    return b;
}

TEST(RdpcCertificates, KeysTheClientCannotUseSoundlyAreRefusedBeforeAnythingIsSent) {
    // Big-endian moduli of 64 bytes (a 512-bit key's length) and one byte shorter.
    const Bytes m512 = modulusBe(64, 0x80), m511 = modulusBe(64, 0x40), m505 = modulusBe(64, 0x01);
    // 63 bytes: a byte short of a 512-bit key, used bare in X.509 and behind a zero byte in the
    // proprietary field.
    const Bytes m504 = modulusBe(63, 0x80);
    constexpr int kRefused = RDPC_ERR_UNUSABLE_SERVER_KEY;
    const struct {
        const char* why;
        Bytes certificate;
        int result;
    } kCases[] = {
        {"proprietary 512-bit key, exponent 65537 (what servers send)",
         proprietaryOf(reversed(m512), 65537), 1},
        {"proprietary 511-bit modulus, as xrdp's 512-bit keys often are",
         proprietaryOf(reversed(m511), 65537), 1},
        {"proprietary 505-bit modulus: the top byte of 64 is still set",
         proprietaryOf(reversed(m505), 65537), 1},
        {"proprietary 504-bit modulus in a 512-bit field: 63 bytes",
         proprietaryOf(reversed(Bytes{0x00} + m504), 65537), kRefused},
        {"proprietary all-zero modulus", proprietaryOf(Bytes(64, 0), 65537), kRefused},
        {"proprietary 56-bit modulus, which encryption used to go on with",
         proprietaryOf(reversed(modulusBe(7, 0xFF)), 65537), kRefused},
        {"exponent 3, the smallest usable", proprietaryOf(reversed(m512), 3), 1},
        {"exponent 2: even, no RSA key", proprietaryOf(reversed(m512), 2), kRefused},
        {"exponent 1: the random would be sent as it is", proprietaryOf(reversed(m512), 1),
         kRefused},
        {"exponent 0", proprietaryOf(reversed(m512), 0), kRefused},
        {"exponent 65536: even", proprietaryOf(reversed(m512), 65536), kRefused},
        {"X.509 512-bit key", x509ChainOf(derUnsigned(m512), 65537), 1},
        {"X.509 2048-bit key (what servers send)",
         x509ChainOf(derUnsigned(modulusBe(256, 0xC3)), 65537), 1},
        {"X.509 505-bit modulus", x509ChainOf(derUnsigned(m505), 65537), 1},
        {"X.509 504-bit modulus", x509ChainOf(derUnsigned(m504), 65537), kRefused},
        {"X.509 512 bits behind surplus leading zeros", x509ChainOf(Bytes(3, 0) + m512, 65537), 1},
        // 2026-12-14 fuzz/rdpcert: a modulus INTEGER of zero bytes gave a key of length 8, which
        // the security exchange then failed to encrypt to.
        {"X.509 modulus INTEGER 00 00", x509ChainOf(hexBytes("0000"), 65537), kRefused},
        {"X.509 exponent 1", x509ChainOf(derUnsigned(m512), 1), kRefused},
        {"X.509 exponent 2", x509ChainOf(derUnsigned(m512), 2), kRefused},
    };
    // Each certificate is checked twice: by the parser directly and inside a Connect-Response,
    // where the same result must come out of the session.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        _RSA_PUBLIC_KEY key{};
        uint8_t modulus[512] = {};
        EXPECT_EQ(c.result, parse(c.certificate, &key, modulus));
        // In the Connect-Response the refusal comes before Erect Domain and Attach User: nothing
        // but the Connection Request and the Connect-Initial was sent.
        SessionFixture f;
        ASSERT_EQ(1, f.start());
        ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
        EXPECT_EQ(c.result, feed(f.ctx.get(), f.server.connectResponse({1004}, c.certificate)));
        // 4 is the Connection Request and Connect-Initial plus Erect Domain and Attach User; a
        // refusal leaves the first 2.
        EXPECT_EQ(c.result == 1 ? 4u : 2u, f.driver.sent.size());
    }
}

// The last certificate of the chain carries the fixture server's own key, so the server can
// decrypt only if the client encrypted to the X.509 key.
TEST(RdpcCertificates, X509KeyDrivesTheSecurityExchange) {
    SessionFixture f;
    ASSERT_EQ(1, f.start());
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
    ScriptedServer issuer;
    ASSERT_EQ(
        1, feed(f.ctx.get(), f.server.connectResponse(
                                 {1004}, chainOf({x509Of(issuer.key()), x509Of(f.server.key())}))));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.attachUserConfirm()));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1007)));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1003)));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1004)));
    // Second from last, because the Client Info follows the Security Exchange.
    EXPECT_EQ(field(f.ctx->clientRandom, 32),
              f.server.acceptSecurityExchange(f.driver.sent[f.driver.sent.size() - 2]));
}

TEST(RdpcSend, GatheredPiecesMatchOneBody) {
    SessionFixture f;
    f.connect();
    f.activate();
    const uint8_t a[3] = {1, 2, 3}, b[2] = {4, 5};
    // Four slots; empty ones, null with length 0, add nothing, so the body is the five bytes of a
    // and b in order.
    const rdpc_bytes parts[4] = {{a, 3}, {nullptr, 0}, {b, 2}, {nullptr, 0}};
    ASSERT_EQ(1, rdpc_send_secure_non_contigous(f.ctx.get(), parts, 1004));
    ASSERT_EQ(1u, f.driver.sent.size());
    EXPECT_EQ(hexBytes("0300001f02f08064 0006 03ec 70 11 0800 0000"), first(f.driver.sent[0], 18));
    // openSent decrypts what was sent with the server's keys, which also proves the gathered body
    // was sealed as one.
    EXPECT_EQ(hexBytes("0102030405"), f.openSent()[0]);
    std::vector<uint8_t> big(65535);
    const rdpc_bytes too_big[4] = {{big.data(), 65535}, {}, {}, {}};
    EXPECT_EQ(-1, rdpc_send_secure_non_contigous(f.ctx.get(), too_big, 1004)) << "65,535 bytes";
    const rdpc_bytes over[4] = {{big.data(), 32000}, {big.data(), 756}, {}, {}};
    EXPECT_EQ(-1, rdpc_send_secure_non_contigous(f.ctx.get(), over, 1004))
        << "32,756 bytes and the security header pass the 15-bit length of the MCS header";
    // 32,755 bytes plus 12 of flags and signature make 32,767, the largest 15-bit length; one byte
    // more makes 32,768 and is refused.
    const rdpc_bytes largest[4] = {{big.data(), 32000}, {big.data(), 755}, {}, {}};
    EXPECT_EQ(1, rdpc_send_secure_non_contigous(f.ctx.get(), largest, 1004));
}

TEST(RdpcRsa, ExptmodBounds) {
    uint8_t out[8];
    int n = 0;
    // Numbers are big-endian, so the two-byte modulus 00 07 is 7.
    const uint8_t base[1] = {3}, exp[1] = {2}, mod[2] = {0x00, 0x07};
    ASSERT_EQ(1, rdpc_rsa_exptmod(base, 1, exp, 1, mod, 2, out, sizeof(out), &n));
    EXPECT_EQ(Bytes({2}), Bytes(out, out + n)) << "3^2 mod 7";
    // The result, 2, fits in one byte, yet a capacity equal to the modulus length is refused: the
    // check is on sizes, not on the result.
    EXPECT_EQ(-1, rdpc_rsa_exptmod(base, 1, exp, 1, mod, 2, out, 2, &n))
        << "modulus not below capacity";
    const uint8_t zero[1] = {0};
    EXPECT_EQ(-1, rdpc_rsa_exptmod(base, 1, exp, 1, zero, 1, out, sizeof(out), &n))
        << "zero modulus";
}

}  // namespace
