// Licensing PDUs from the server, in any order, as the share layer hands them to the licensing
// code once the connection waits for its Demand Active.
//
// Input: records {kind u8, length u16le, bytes}. Kind bit 0 clear: the bytes are a whole licensing
// PDU (preamble first). Kind bit 0 set: the bytes are the plain challenge of a Platform Challenge
// that the harness encrypts and MACs with the licensing keys the context derived from its last
// License Request, as the server would, so that fuzzed challenges get past the MAC check and reach
// the response. Kind bit 1: the server asks for the client's licensing PDUs encrypted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rdp/RC4.h"
#include "rdp/RDPCerts.h"
#include "rdp/RDPCore.h"
#include "rdp/RDPLicense.h"
#include "rdp/RDPSecurity.h"
#include "rdp/rdpc_test_driver.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kLicenseEncryptCs = 0x0200;

void put16le(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// A context past its security exchange (128-bit keys from fixed randoms) that knows the server's
// key from a proprietary certificate, as the server security data gave it.
void prepare(_rdpc* ctx, pellam::test::RdpcTestDriver* driver) {
    rdpc_init(ctx);
    ctx->piodrv = pellam::test::RdpcTestDriver::table();
    ctx->piodrv_ctx = driver;
    ctx->state = RDPC_STATE_AWAIT_DEMAND_ACTIVE;
    ctx->MCSChannelId = 1003;
    ctx->UserChannelId = 1007;
    ctx->encryptionMethod = 2;
    for (int i = 0; i < 32; ++i) {
        ctx->clientRandom[i] = static_cast<uint8_t>(i);
        ctx->serverRandom[i] = static_cast<uint8_t>(0x80 + i);
    }
    rdpc_sec_generate_inital_session_keys(ctx);
    Bytes cert = {1,   0,   0,  0, 1, 0, 0, 0, 1, 0, 0,  0, 6, 0, 92, 0, 'R', 'S',
                  'A', '1', 72, 0, 0, 0, 0, 2, 0, 0, 63, 0, 0, 0, 1,  0, 1,   0};
    for (int i = 0; i < 64; ++i)
        cert.push_back(static_cast<uint8_t>(i == 0 ? 0x01 : (i == 63 ? 0xC3 : 0x5A + i)));
    cert.insert(cert.end(), 8, 0);
    cert.insert(cert.end(), {8, 0, 72, 0});
    cert.insert(cert.end(), 72, 0xEE);
    _safe_buffer s;
    sb_init_read(&s, cert.data(), static_cast<int32_t>(cert.size()));
    if (parse_server_rsa_certificate(&s, ctx->serverRsaPublicKeyModulus,
                                     sizeof(ctx->serverRsaPublicKeyModulus),
                                     &ctx->serverRsaPublicKey) < 0)
        std::abort();  // the canned certificate must always be read
}

// The licensing MAC of MS-RDPELE 5.1.6, as the server computes it.
void licenseMac(const _rdpc* ctx, uint8_t out[16], const Bytes& data) {
    const Bytes pad1(40, 0x36), pad2(48, 0x5C);
    const uint32_t n = static_cast<uint32_t>(data.size());
    const uint8_t length[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
    uint8_t sha[20];
    hash_sha1(sha, {ctx->license_mac_key, 16}, {pad1.data(), 40}, {length, 4},
              {data.data(), static_cast<int>(n)});
    hash_md5(out, {ctx->license_mac_key, 16}, {pad2.data(), 48}, {sha, 20});
}

// A Platform Challenge carrying `challenge`, sealed with the context's licensing keys.
Bytes platformChallenge(const _rdpc* ctx, const Bytes& challenge) {
    Bytes sealed(challenge.size());
    _rc4_state rc4;
    rc4_set_key(&rc4, ctx->license_enc_key, 16);
    rc4_crypt(&rc4, challenge.data(), sealed.data(), static_cast<int>(challenge.size()));
    Bytes body = {0, 0, 0, 0};  // connect flags
    put16le(body, 0x0009);      // BB_ENCRYPTED_DATA_BLOB
    put16le(body, static_cast<uint16_t>(sealed.size()));
    body.insert(body.end(), sealed.begin(), sealed.end());
    uint8_t mac[16];
    licenseMac(ctx, mac, challenge);
    body.insert(body.end(), mac, mac + 16);
    Bytes pdu = {0x02, 0x83};
    put16le(pdu, static_cast<uint16_t>(4 + body.size()));
    pdu.insert(pdu.end(), body.begin(), body.end());
    return pdu;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static _rdpc* ctx = new _rdpc;  // reused: the context is large
    pellam::test::RdpcTestDriver driver;
    prepare(ctx, &driver);
    size_t at = 0;
    while (at + 3 <= size && ctx->license_state != RDPC_LICENSE_DONE) {
        const uint8_t kind = data[at];
        size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            length = size - at;
        Bytes bytes(data + at, data + at + length);
        at += length;
        if (kind & 0x01) {
            if (bytes.size() > 0xFFFF - 64)
                continue;
            bytes = platformChallenge(ctx, bytes);
        }
        sb_init_read(&ctx->recv, bytes.data(), static_cast<int32_t>(bytes.size()));
        const uint8_t type = bytes.empty() ? 0 : bytes[0];
        const std::size_t sent = driver.sent.size();
        const int r = rdpc_process_license_pdu(ctx, (kind & 0x02) ? kLicenseEncryptCs : 0);
        // A License Request or a Platform Challenge that was taken has its one answer sent; no
        // other PDU sends anything.
        const bool answers = r > 0 && (type == 0x01 || type == 0x02);
        if (driver.sent.size() != sent + (answers ? 1 : 0))
            std::abort();
    }
    rdpc_close(ctx);
    return 0;
}
