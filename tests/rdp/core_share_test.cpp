// The share layer: Client Info, licensing, Demand Active / Confirm Active, finalization, data PDU
// dispatch and input PDUs, against the protocol's tables and the scripted server.
#include <algorithm>

#include <gtest/gtest.h>

#include "rdp/RDPCore.h"
#include "rdpc_session_fixture.h"

namespace {

using namespace pellam::test;

// Every Demand Active and data PDU built below carries this share id. The accepted Demand Active
// cases check that the core stores it as serverShareId.
constexpr uint32_t kShare = SessionFixture::kShareId;

// Builds a zero-filled field of `size` bytes and puts each ASCII character into the low byte of a
// little-endian UTF-16 unit, so the zeros left after the text end it. For example, "dom" in 512
// bytes gives 'd',0,'o',0,'m',0 followed by 506 zero bytes. Callers pass strings far shorter than
// size/2.
Bytes utf16Field(const char* s, size_t size) {
    Bytes b(size, 0);
    for (size_t i = 0; s[i] != 0; ++i) b[2 * i] = static_cast<uint8_t>(s[i]);
    return b;
}

// Lays out the whole Client Info the core should send, with the performance flags near the end.
// The sizes add up to 8 + 10 + 5×512 + 4 + 64 + 2 + 256 + 2×(4 + 64 + 16) + 4 + 4 + 4 + 2 = 3086
// bytes, the size the test checks first.
Bytes expectedClientInfo(uint32_t flags, uint32_t performance) {
    Bytes b;
    putU32le(b, 0x04090409);
    putU32le(b, flags);
    // Each of the five lengths is 510 whatever the text, so the expected bytes do not let the
    // lengths track the strings written.
    for (int i = 0; i < 5; ++i) putU16le(b, 510);
    append(b, utf16Field("dom", 512));
    append(b, utf16Field("alice", 512));
    append(b, utf16Field("Secret-1", 512));
    append(b, utf16Field("app.exe", 512));
    append(b, utf16Field("C:\\", 512));
    putU16le(b, 2);
    putU16le(b, 64);
    append(b, Bytes(64, 0));
    putU16le(b, 256);
    append(b, Bytes(256, 0));
    // The same 16-byte block is appended twice below, once after each 64-byte zero field.
    Bytes date = hexBytes("0000 0a00 0000 0500 0200 0000 0000 0000");
    putU32le(b, 480);
    append(b, Bytes(64, 0));
    append(b, date);
    putU32le(b, 0);
    append(b, Bytes(64, 0));
    append(b, date);
    putU32le(b, 0);
    putU32le(b, 0);
    putU32le(b, performance);
    putU16le(b, 0);
    return b;
}

// Each case builds a fresh fixture, so the settings and captured Client Info of one case never
// carry into the next.
TEST(RdpcClientInfo, BytesAndPasswordWipe) {
    const struct {
        const char* why;
        int audio_type;
        int autologon;
        uint32_t flags;
    } kCases[] = {
        {"sound at the remote computer and a saved password", 2, 1, 0x000263BB},
        {"sound off, no autologon", 0, 0, 0x000243B3},
        {"sound on the device adds nothing", 1, 0, 0x000243B3},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        // Only audio_type and try_autologon differ between cases. Audio type 1 yields the same
        // flag word as 0, so only the first case's settings change it.
        f.ctx->audio_type = c.audio_type;
        f.ctx->try_autologon = c.autologon;
        f.ctx->performance_flags = 0x6F;
        setUtf16(f.ctx->domain, "dom");
        setUtf16(f.ctx->username, "alice");
        setUtf16(f.ctx->password, "Secret-1");
        setUtf16(f.ctx->alternate_shell_path, "app.exe");
        setUtf16(f.ctx->alternate_shell_dir, "C:\\");
        // With audio type 1, connect is given the ids 1004 to 1006 rather than 1004 alone, and the
        // Client Info must still match the same expected bytes.
        f.connect(c.audio_type == 1 ? std::vector<uint16_t>{1004, 1005, 1006}
                                    : std::vector<uint16_t>{1004});
        EXPECT_EQ(3086u, f.client_info.size());
        // The flags member is the only expected value that changes between cases. The performance
        // flags 0x6F set above must reappear in the last 32-bit field, before the final two zero
        // bytes.
        EXPECT_EQ(expectedClientInfo(c.flags, 0x6F), f.client_info);
        // The check walks the entire password buffer, not just the characters written, so every
        // byte must be zero once the Client Info has gone out.
        EXPECT_TRUE(std::all_of(std::begin(f.ctx->password), std::end(f.ctx->password),
                                [](uint8_t b) { return b == 0; }));
    }
}

// The licensing oracle: MS-RDPELE key derivation and MAC, computed with OpenSSL here.
struct LicenseOracle {
    // Both keys stay empty until derive runs, so mac and any decryption with enc_key must follow a
    // derive call.
    Bytes mac_key, enc_key;

    // Each MD5 yields 16 bytes, so three rounds salted "A", "BB" and "CCC" give a 48-byte master
    // secret from the premaster and both randoms. A second three rounds over the master, with the
    // randoms in server-then-client order, give a 48-byte blob. Its first 16 bytes are the MAC
    // key, and its next 16, hashed with the randoms, give the encryption key.
    void derive(const Bytes& pre, const Bytes& cr, const Bytes& sr) {
        Bytes master;
        for (const char* s : {"A", "BB", "CCC"})
            append(master, md5({pre, sha1({text(s), pre, cr, sr})}));
        Bytes blob;
        for (const char* s : {"A", "BB", "CCC"})
            append(blob, md5({master, sha1({text(s), master, sr, cr})}));
        mac_key = first(blob, 16);
        enc_key = md5({slice(blob, 16, 16), cr, sr});
    }
    // The data length enters the SHA-1 as a 32-bit little-endian value, and the outer MD5 makes
    // the MAC 16 bytes wide, the width the challenge response is compared against.
    Bytes mac(const Bytes& data) const {
        return md5({mac_key, pad2(),
                    sha1({mac_key, pad1(), le32(static_cast<uint32_t>(data.size())), data})});
    }
};

// The preamble's 16-bit little-endian size counts the preamble itself plus the body, so it is
// patched after the append. For example, a 12-byte body gives 16, stored as 0x10, 0x00.
Bytes licensePdu(uint8_t type, const Bytes& body) {
    Bytes b = {type, 0x03, 0, 0};
    append(b, body);
    b[2] = static_cast<uint8_t>(b.size());
    b[3] = static_cast<uint8_t>(b.size() >> 8);
    // Wraps the PDU with flags 0x0080 on channel 1003; clientLicenseBody expects the same flags on
    // the client's replies.
    return ScriptedServer::plainServerPdu(b, 0x0080, 1003);
}

// The client's licensing PDU body after its security header and preamble.
Bytes clientLicenseBody(const Bytes& pdu, uint8_t* type) {
    // Byte 13 starts the length of the data that follows. When its top bit is set, that length
    // takes two bytes, which moves the security flags one byte later.
    size_t at = ((pdu[13] & 0x80) ? 15 : 14);
    EXPECT_EQ(0x0080, getU16le(pdu, at)) << "sent in the clear as a licensing PDU";
    *type = pdu[at + 4];
    // The security header takes 4 bytes, so wMsgSize must count exactly the preamble and
    // everything after it. The returned body starts after both 4-byte parts.
    EXPECT_EQ(pdu.size() - at - 4, getU16le(pdu, at + 6)) << "wMsgSize";
    return Bytes(pdu.begin() + static_cast<long>(at + 8), pdu.end());
}

// The License Request carries no certificate, so the core must encrypt the premaster with the
// server key from the GCC exchange, which the scripted server can decrypt.
TEST(RdpcLicensing, NewLicenseRequestAndPlatformChallenge) {
    SessionFixture f;
    setUtf16(f.ctx->username, "alice");
    setUtf16(f.ctx->client_name, "phone");
    f.connect();
    Bytes server_random(32, 0x42);
    Bytes request = server_random;
    append(request, hexBytes("00000000 00000000 00000000"));  // product: version, no company, no id
    append(request, hexBytes("0d00 0400 01000000"));          // key exchange list: RSA
    append(request, hexBytes("0300 0000"));                   // no certificate: the GCC key serves
    append(request, hexBytes("00000000"));                    // no scopes
    ASSERT_EQ(1, feed(f.ctx.get(), licensePdu(0x01, request)));
    ASSERT_EQ(1u, f.driver.sent.size());
    uint8_t type = 0;
    Bytes nlr = clientLicenseBody(f.driver.sent[0], &type);
    EXPECT_EQ(0x13, type);
    // The layout checked below is: key exchange algorithm at 0, client random from 8 to 40, the
    // encrypted premaster blob with its type and length at 40 and 42, then the user-name and
    // client-name blobs.
    EXPECT_EQ(1u, getU32le(nlr, 0)) << "RSA key exchange";
    Bytes client_random = slice(nlr, 8, 32);
    ASSERT_EQ(0x0002, getU16le(nlr, 40));
    uint16_t secret_len = getU16le(nlr, 42);
    ASSERT_EQ(72, secret_len);
    // The 72-byte blob must decrypt to a 48-byte premaster, which the oracle then turns into the
    // same keys the core derived.
    Bytes pre = f.server.rsaDecryptLe(slice(nlr, 44, secret_len), 48);
    size_t at = 44 + secret_len;
    EXPECT_EQ(0x000F, getU16le(nlr, at));
    EXPECT_EQ(text("alice") + Bytes{0}, slice(nlr, at + 4, getU16le(nlr, at + 2)));
    // Moves past the user-name blob: its 4-byte header plus "alice" and the terminating zero makes
    // 10 bytes.
    at += 4 + getU16le(nlr, at + 2);
    EXPECT_EQ(0x0010, getU16le(nlr, at));
    EXPECT_EQ(text("phone") + Bytes{0}, slice(nlr, at + 4, getU16le(nlr, at + 2)));

    LicenseOracle oracle;
    oracle.derive(pre, client_random, server_random);
    Bytes challenge = text("TEST-CHAL");
    // The Platform Challenge body is a zero 32-bit field, a zero blob type, the challenge length
    // 9, the challenge encrypted with enc_key, and finally the 16-byte MAC of the plain challenge.
    Bytes pc;
    putU32le(pc, 0);
    putU16le(pc, 0);
    putU16le(pc, static_cast<uint16_t>(challenge.size()));
    append(pc, OracleRc4::once(oracle.enc_key, challenge));
    append(pc, oracle.mac(challenge));
    f.driver.sent.clear();
    ASSERT_EQ(1, feed(f.ctx.get(), licensePdu(0x02, pc)));
    ASSERT_EQ(1u, f.driver.sent.size());
    Bytes resp = clientLicenseBody(f.driver.sent[0], &type);
    EXPECT_EQ(0x15, type);
    ASSERT_EQ(0x0009, getU16le(resp, 0));
    uint16_t n = getU16le(resp, 2);
    // Each blob is decrypted by its own call starting from enc_key, so the core must encrypt the
    // response data and the hardware ID each with a freshly started keystream.
    Bytes data = OracleRc4::once(oracle.enc_key, slice(resp, 4, n));
    Bytes expected_data = hexBytes("0001 0001 0300");
    putU16le(expected_data, static_cast<uint16_t>(challenge.size()));
    // The decrypted response data must be six fixed bytes, the challenge length and then the
    // challenge itself, so a core that mangles the decryption fails here.
    EXPECT_EQ(expected_data + challenge, data);
    ASSERT_EQ(0x0009, getU16le(resp, 4 + n));
    ASSERT_EQ(20, getU16le(resp, 6 + n));
    // The hardware ID is 20 bytes after a 4-byte header. The 16-byte MAC that follows covers the
    // plain response data followed by the plain hardware ID.
    Bytes hwid = OracleRc4::once(oracle.enc_key, slice(resp, 8 + n, 20));
    EXPECT_EQ(oracle.mac(data + hwid), slice(resp, 28 + n, 16));

    // This error alert ends licensing successfully, as in the first case of the next test, and the
    // core must then zero its license encryption key.
    ASSERT_EQ(1, feed(f.ctx.get(), licensePdu(0xFF, hexBytes("07000000 02000000 0400 0000"))));
    EXPECT_EQ(RDPC_LICENSE_DONE, f.ctx->license_state);
    EXPECT_EQ(Bytes(16, 0), Bytes(f.ctx->license_enc_key, f.ctx->license_enc_key + 16)) << "wiped";
    f.driver.sent.clear();  // the licensing PDUs went in the clear
    // activate must still succeed after licensing, which shows that licensing leaves the session
    // ready for the capability exchange.
    f.activate();
}

// A License Request whose certificate blob carries the given certificate.
Bytes licenseRequestWith(const Bytes& certificate) {
    // Same layout as the request in the test above, except that the certificate blob holds the
    // given bytes behind their 16-bit length.
    Bytes request(32, 0x42);                                  // server random
    append(request, hexBytes("00000000 00000000 00000000"));  // product: version, no company, no id
    append(request, hexBytes("0d00 0400 01000000"));          // key exchange list: RSA
    putU16le(request, 0x0003);                                // certificate blob
    putU16le(request, static_cast<uint16_t>(certificate.size()));
    append(request, certificate);
    append(request, hexBytes("00000000"));  // no scopes
    return licensePdu(0x01, request);
}

TEST(RdpcLicensing, EndingsAndRefusals) {
    ScriptedServer other;
    Bytes exponentOne = other.proprietaryCertificate();
    // With exponent 1, RSA returns the message unchanged, so the premaster would go out as plain
    // bytes. The last case therefore expects RDPC_ERR_UNUSABLE_SERVER_KEY.
    exponentOne[32] = 1;  // pubExp, after the RSA1 blob's magic, keylen, bitlen and datalen
    exponentOne[33] = exponentOne[34] = exponentOne[35] = 0;
    const struct {
        const char* why;
        std::vector<Bytes> pdus;
        // Holds either -1 for a plain failure or a named error code such as
        // RDPC_ERR_UNUSABLE_SERVER_KEY.
        int last_result;
    } kCases[] = {
        {"valid client", {licensePdu(0xFF, hexBytes("07000000 02000000 0400 0000"))}, 1},
        {"a new license is accepted without storing it",
         {licensePdu(0x03, hexBytes("0900 0400 00000000"))},
         1},
        {"an upgrade license likewise", {licensePdu(0x04, hexBytes("0900 0000"))}, 1},
        {"another error code", {licensePdu(0xFF, hexBytes("04000000 01000000 0400 0000"))}, -1},
        {"a platform challenge before any request",
         {licensePdu(0x02, hexBytes("00000000 0000 0000") + Bytes(16, 0))},
         -1},
        {"licensing after it ended",
         {licensePdu(0xFF, hexBytes("07000000 02000000 0400 0000")),
          licensePdu(0xFF, hexBytes("07000000 02000000 0400 0000"))},
         -1},
        {"message size beyond the PDU",
         {hexBytes("0300001a02f08068 0006 03eb 70 0c 8000 0000 ff03 4000 07000000")},
         -1},
        {"unknown message type", {licensePdu(0x42, Bytes())}, -1},
        {"a licensing certificate of its own",
         {licenseRequestWith(other.proprietaryCertificate())},
         1},
        {"a licensing key the premaster secret would go to as it is",
         {licenseRequestWith(exponentOne)},
         RDPC_ERR_UNUSABLE_SERVER_KEY},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.connect();
        int r = 0;
        // Each feed overwrites r, so only the last PDU's result is compared. In "licensing after
        // it ended", the first alert returns 1 and only the second must fail.
        for (const Bytes& pdu : c.pdus) r = feed(f.ctx.get(), pdu);
        EXPECT_EQ(c.last_result, r);
    }
}

// Builds the expected Confirm Active body. Only the bitmap set depends on the arguments, with
// width and height at bytes 12 to 15 of that set. The test expects the whole body to come to 402
// bytes.
Bytes expectedConfirmActive(uint16_t width, uint16_t height) {
    Bytes b = hexBytes("9201 1300 ef03 ea030100 ea03 0600 7c01 4d5354534300 0c00 0000");
    append(b, hexBytes("0100 1800 0100 0300 0002 0000 0000 5000 0000 0000 0000 00 00"));
    Bytes bitmap = hexBytes("0200 1c00 0800 0100 0100 0100");
    putU16le(bitmap, width);
    putU16le(bitmap, height);
    append(bitmap, hexBytes("0000 0100 0100 00 00 0100 0000"));
    append(b, bitmap);
    Bytes order = hexBytes("0300 5800");
    append(order, Bytes(20, 0));
    append(order, hexBytes("0100 1400 0000 0100 0000 2a00"));
    append(order, Bytes(32, 0));
    append(order, hexBytes("a106"));
    append(order, Bytes(14, 0));
    append(order, hexBytes("e404 0000"));
    append(b, order);
    append(b, hexBytes("0000 2800 03000003") + Bytes(32, 0));
    append(b, hexBytes("0800 0a00 0100 0000 1500"));
    append(b, hexBytes("0d00 5800 1500 0000 09040000 04000000 00000000 0c000000") + Bytes(64, 0));
    append(b, hexBytes("0c00 0800 0100 0000"));
    append(b, hexBytes("0e00 0a00 0000 0100 0000"));
    append(b, hexBytes("1000 3400") + Bytes(48, 0));
    append(b, hexBytes("0000 0c00 0100 0000 001e 6400"));
    append(b, hexBytes("0f00 0800 00000000"));
    append(b, hexBytes("1400 0800 00000000"));
    return b;
}

// A Demand Active with no capability sets still gets a full Confirm Active, built from the
// client's own settings such as the 1280×720 desktop.
TEST(RdpcCapabilities, ConfirmActiveAndClientFinalization) {
    SessionFixture f;
    f.ctx->desktopWidth = 1280;
    f.ctx->desktopHeight = 720;
    f.connect();
    ASSERT_EQ(1,
              feed(f.ctx.get(), f.server.sealServerPdu(ScriptedServer::demandActive(kShare, {}))))
        << "a Demand Active without capability sets";
    std::vector<uint16_t> flags;
    // openSent yields the bodies the client sent together with their flag words. Confirm Active
    // and the four finalization PDUs must appear in this order.
    std::vector<Bytes> sent = f.openSent(&flags);
    ASSERT_EQ(5u, sent.size());
    EXPECT_EQ(402u, sent[0].size());
    EXPECT_EQ(expectedConfirmActive(1280, 720), sent[0]);
    // The first two PDUs carry flag words of their own, and the last three share 0x0008, the same
    // word the input PDUs use.
    EXPECT_EQ((std::vector<uint16_t>{0x0038, 0x0028, 0x0008, 0x0008, 0x0008}), flags);
    // Finalization PDUs carry their real totalLength and the length of their body.
    EXPECT_EQ(hexBytes("1600 1700 ef03 ea030100 00 01 0400 1f 00 0000  0100 eb03"), sent[1]);
    EXPECT_EQ(hexBytes("1a00 1700 ef03 ea030100 00 01 0800 14 00 0000  0400 0000 00000000"),
              sent[2]);
    EXPECT_EQ(hexBytes("1a00 1700 ef03 ea030100 00 01 0800 14 00 0000  0100 0000 00000000"),
              sent[3]);
    EXPECT_EQ(hexBytes("1a00 1700 ef03 ea030100 00 01 0800 27 00 0000  0000 0000 0300 3200"),
              sent[4]);
}

TEST(RdpcCapabilities, DemandActiveRules) {
    Bytes general_compressed = ScriptedServer::generalCaps();
    general_compressed[8] = 1;  // generalCompressionTypes
    const struct {
        const char* why;
        std::vector<std::pair<uint16_t, Bytes>> sets;
        int result;
        // The expected final_color_depth. A value of 0 marks cases with no bitmap set, where the
        // core leaves it at 0.
        int depth;
    } kCases[] = {
        {"bitmap set with 16 bits per pixel", {{2, ScriptedServer::bitmapCaps(16)}}, 1, 16},
        {"general set with protocol version 0x0200", {{1, ScriptedServer::generalCaps()}}, 1, 0},
        {"general set with another protocol version",
         {{1, ScriptedServer::generalCaps(0x0100)}},
         -1,
         0},
        {"general set asking for compression", {{1, general_compressed}}, -1, 0},
        {"bitmap cache host support version 1", {{18, hexBytes("01000000")}}, 1, 0},
        {"bitmap cache host support version 2", {{18, hexBytes("02000000")}}, -1, 0},
        {"unknown set skipped",
         {{0x77, hexBytes("0102")}, {2, ScriptedServer::bitmapCaps(24)}},
         1,
         24},
        {"bitmap set cut short", {{2, hexBytes("1000")}}, -1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.connect();
        EXPECT_EQ(c.result, feed(f.ctx.get(), f.server.sealServerPdu(
                                                  ScriptedServer::demandActive(kShare, c.sets))));
        // Depth and share id are checked only for accepted cases; the test does not look at them
        // after a failure.
        if (c.result == 1) {
            EXPECT_EQ(c.depth, f.ctx->final_color_depth);
            EXPECT_EQ(kShare, f.ctx->serverShareId);
        }
    }
    Bytes bad_descriptor = ScriptedServer::demandActive(kShare, {});
    // Overwrites the byte at offset 14 of the Demand Active with 'X'; the core must reject the
    // changed PDU.
    bad_descriptor[14] = 'X';
    SessionFixture f;
    f.connect();
    EXPECT_EQ(-1, feed(f.ctx.get(), f.server.sealServerPdu(bad_descriptor)));
    SessionFixture g;
    g.connect();
    Bytes truncated = ScriptedServer::demandActive(kShare, {{1, ScriptedServer::generalCaps()}});
    // Cutting the PDU to 30 bytes leaves the general set incomplete. Setting the leading length's
    // low byte to 30 makes the length agree with the cut size, so the rejection must come from the
    // capability data.
    truncated.resize(30);
    truncated[0] = 30;
    EXPECT_EQ(-1, feed(g.ctx.get(), g.server.sealServerPdu(truncated)));
}

TEST(RdpcFinalization, ServerOrder) {
    SessionFixture base;
    // The base fixture only supplies the server's four finalization PDUs. Each case replays a
    // selection of them on its own fresh session after a Demand Active.
    std::vector<Bytes> fin = base.serverFinalization();
    const struct {
        const char* why;
        std::vector<int> order;  // indexes into the server's four finalization PDUs
        int last_result;
        // The expected state after the last PDU; 0 means the state is not checked.
        int state;
    } kCases[] = {
        {"in order", {0, 1, 2, 3}, 1, RDPC_STATE_ACTIVE},
        {"granted control before cooperate", {0, 2}, -1, 0},
        {"font map first", {3}, -1, 0},
        {"a second font map after activation", {0, 1, 2, 3, 3}, -1, 0},
        {"synchronize after activation", {0, 1, 2, 3, 0}, -1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.connect();
        ASSERT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(f.demandActive())));
        int r = 0;
        // Only the last result counts, so earlier PDUs in a failing order may succeed. A repeated
        // font map or a synchronize after activation must fail.
        for (int i : c.order)
            r = feed(f.ctx.get(), f.server.sealServerPdu(fin[static_cast<size_t>(i)]));
        EXPECT_EQ(c.last_result, r);
        if (c.state) {
            EXPECT_EQ(c.state, f.ctx->state);
        }
    }
}

TEST(RdpcDataPdus, Dispatch) {
    const struct {
        const char* why;
        Bytes body;
        int result;
        // The expected disconnect_reason afterwards; 0 means the PDU left it at the fresh
        // session's value of 0.
        uint32_t reason;
    } kCases[] = {
        {"set error info 3 maps to 4", ScriptedServer::dataPdu(kShare, 0x2F, hexBytes("03000000")),
         1, 4},
        {"set error info 11 maps to 2", ScriptedServer::dataPdu(kShare, 0x2F, hexBytes("0b000000")),
         1, 2},
        {"set error info 7 leaves it", ScriptedServer::dataPdu(kShare, 0x2F, hexBytes("07000000")),
         1, 0},
        {"set error info too short is ignored",
         ScriptedServer::dataPdu(kShare, 0x2F, hexBytes("03")), 1, 0},
        {"shutdown denied: the server ends the session",
         ScriptedServer::dataPdu(kShare, 0x25, Bytes()), RDPC_ERR_SERVER_ENDED, 0},
        {"unknown data PDU ignored", ScriptedServer::dataPdu(kShare, 0x1B, hexBytes("0000")), 1, 0},
        {"unknown update type ignored", ScriptedServer::dataPdu(kShare, 0x02, hexBytes("0300")), 1,
         0},
        {"compressed with the 8K type",
         ScriptedServer::dataPdu(kShare, 0x02, hexBytes("0000"), 0x20, 20), -1, 0},
        {"compressed length beyond the PDU",
         ScriptedServer::dataPdu(kShare, 0x02, hexBytes("0000"), 0x21, 40), -1, 0},
        {"share data header cut short", hexBytes("0c00 1700 ea03 ea030100 0001"), -1, 0},
        {"share PDU length beyond the packet", hexBytes("4000 1700 ea03"), -1, 0},
        {"share PDU length below its header", hexBytes("0400 1700 ea03"), -1, 0},
        {"deactivate all then a data PDU, both walked",
         hexBytes("0a00 1600 ea03 ea030100") +
             ScriptedServer::dataPdu(kShare, 0x2F, hexBytes("05000000")),
         1, 6},
        // 0x8000 stands where the length would be: the 8-byte PDU is skipped, and the walk
        // goes on to the next one.
        {"a flow-control PDU, then a data PDU",
         hexBytes("0080 4100 01 02 ea03") +
             ScriptedServer::dataPdu(kShare, 0x2F, hexBytes("05000000")),
         1, 6},
        {"a flow-control PDU cut short at the end of the packet", hexBytes("0080 4200 01"), 1, 0},
        {"a server redirection PDU", hexBytes("0c00 1a00 ea03 0000 0004 0400"), RDPC_ERR_REDIRECTED,
         0},
        {"an empty palette update fails",
         ScriptedServer::dataPdu(kShare, 0x02, hexBytes("0200 0000")), -1, 0},
    };
    // Each case gets a fresh, activated session, so its body is dispatched as a server PDU
    // arriving after finalization.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.connect();
        f.activate();
        // Some bodies hold two share PDUs in one packet, a Deactivate All or a flow-control PDU
        // before a Set Error Info. The reason 6 from info 5 shows the walk reached the second PDU.
        EXPECT_EQ(c.result, feed(f.ctx.get(), f.server.sealServerPdu(c.body)));
        // The reason comes from the mapping the cases list: info 3 gives 4 and info 11 gives 2,
        // while info 7 or a body that is too short keeps 0.
        EXPECT_EQ(c.reason, f.ctx->disconnect_reason);
    }
}

TEST(RdpcDataPdus, ReactivationRunsTheExchangeAgain) {
    SessionFixture f;
    f.connect();
    f.activate();
    // Deactivate All and a new 24-bit Demand Active arrive in one packet, so the core must restart
    // the capability exchange from an active session.
    Bytes twice = hexBytes("0a00 1600 ea03 ea030100") + f.demandActive(24);
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(twice)));
    EXPECT_EQ(RDPC_STATE_AWAIT_SERVER_SYNCHRONIZE, f.ctx->state);
    EXPECT_EQ(24, f.ctx->final_color_depth);
    EXPECT_EQ(5u, f.openSent().size()) << "Confirm Active and the four finalization PDUs";
    // Replaying the server finalization returns the state to active, showing the second round
    // completes like the first.
    for (const Bytes& pdu : f.serverFinalization())
        ASSERT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(pdu)));
    EXPECT_EQ(RDPC_STATE_ACTIVE, f.ctx->state);
}

TEST(RdpcDataPdus, ChannelDataGoesToTheChannel) {
    SessionFixture f;
    f.connect();
    f.activate();
    // The chunk is sealed with flags 0x0008 on a channel id rather than 1003. Each feed returns 1
    // even when the channel drops or rejects the chunk.
    Bytes chunk = hexBytes("04000000 03000000 01020304");
    EXPECT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(chunk, 0x0008, 1004)));
    EXPECT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(chunk, 0x0008, 1999)))
        << "a channel no slot has: dropped, the session goes on";
    EXPECT_EQ(1, feed(f.ctx.get(), f.server.sealServerPdu(hexBytes("0102"), 0x0008, 1004)))
        << "a chunk too short for its header: the channel's failure does not end the session";
}

TEST(RdpcInput, PduBytes) {
    SessionFixture f;
    f.connect();
    f.activate();
    // Each of the three calls returns 1 and sends one input PDU, whose bytes are compared below.
    ASSERT_EQ(1, rdpc_send_key(f.ctx.get(), 0x4000, 0x1E));
    ASSERT_EQ(1, rdpc_send_key_unicode(f.ctx.get(), 0x00E9));
    ASSERT_EQ(1, rdpc_send_pointer(f.ctx.get(), 0x0800, 640, 480));
    std::vector<uint16_t> flags;
    std::vector<Bytes> sent = f.openSent(&flags);
    // The 26-byte header repeats on every input PDU, and its leading 0x22 = 34 is the header plus
    // one 8-byte event.
    const Bytes header =
        hexBytes("2200 1700 ef03 ea030100 00 01 1000 1c 00 0000 0100 0000 00000000");
    ASSERT_EQ(3u, sent.size());
    EXPECT_EQ(header + hexBytes("0400 0040 1e00 0000"), sent[0]);
    EXPECT_EQ(header + hexBytes("0500 0000 e900 0000"), sent[1]);
    // The pointer event holds flags 0x0800 and the coordinates 640 = 0x0280 and 480 = 0x01E0,
    // stored little-endian as 8002 e001.
    EXPECT_EQ(header + hexBytes("0180 0008 8002 e001"), sent[2]);
    EXPECT_EQ((std::vector<uint16_t>{0x0008, 0x0008, 0x0008}), flags);
}

TEST(RdpcInput, OnlyOnAnActiveConnectionThatHasNotFailed) {
    SessionFixture f;
    f.connect();
    // Input is refused before activation, and nothing reaches the driver.
    EXPECT_EQ(-1, rdpc_send_key(f.ctx.get(), 0x4000, 0x1E)) << "before the connection is finished";
    EXPECT_TRUE(f.driver.sent.empty());
    f.activate();
    EXPECT_EQ(1, rdpc_send_pointer(f.ctx.get(), 0x0800, 1, 1));
    ASSERT_EQ(
        RDPC_ERR_SERVER_ENDED,
        feed(f.ctx.get(), f.server.sealServerPdu(ScriptedServer::dataPdu(kShare, 0x25, Bytes()))));
    EXPECT_EQ(-1, rdpc_send_pointer(f.ctx.get(), 0x0800, 1, 1)) << "after the core failed";
    EXPECT_EQ(-1, rdpc_send_key_unicode(f.ctx.get(), 0x41));
}

// `from` and `to` are button bit masks. Bits 1 and 4 each get a PDU when they change, bit 2 never
// does, and bits 8 and 0x10 give a wheel PDU.
TEST(RdpcInput, OnePduPerChangedButton) {
    const struct {
        const char* why;
        uint8_t from, to;
        std::vector<uint16_t> flags;
    } kCases[] = {
        {"left down", 0, 1, {0x9000}},
        {"left up", 1, 0, {0x1000}},
        {"no change: a move", 1, 1, {0x0800}},
        {"left released while right pressed", 1, 4, {0x1000, 0xA000}},
        {"both pressed at once", 0, 5, {0x9000, 0xA000}},
        {"middle button is not sent: a move", 0, 2, {0x0800}},
        {"wheel up", 0, 8, {0x0210}},
        {"wheel down with left held", 1, 0x11, {0x03F0}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SessionFixture f;
        f.connect();
        f.activate();
        // When neither left nor right changes, a single move PDU is sent. When both change, the
        // cases expect left first and then right, in either direction.
        ASSERT_EQ(1, rdpc_send_pointer_buttons(f.ctx.get(), c.from, c.to, 10, 20));
        std::vector<Bytes> sent = f.openSent();
        std::vector<uint16_t> flags;
        for (const Bytes& body : sent) {
            // In each sent body the flags sit at byte 28 and x and y at bytes 30 and 32, the same
            // layout checked in PduBytes.
            EXPECT_EQ(10, getU16le(body, 30));
            EXPECT_EQ(20, getU16le(body, 32));
            flags.push_back(getU16le(body, 28));
        }
        EXPECT_EQ(c.flags, flags);
    }
}

}  // namespace
