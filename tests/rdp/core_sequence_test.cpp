// The connection sequence byte by byte: what the client sends against the protocol's tables, and
// how it takes what a server sends, driven by the scripted server of rdpc_scripted_server.h.
#include <algorithm>

#include <gtest/gtest.h>

#include "rdp/RDPCore.h"
#include "rdpc_session_fixture.h"

namespace {

using namespace pellam::test;

using Fixture = SessionFixture;

// A context that was never started refuses bytes; only g, after start(), sends the 19-byte
// Connection Request and waits for the confirm.
TEST(RdpcFraming, StartSendsTheConnectionRequest) {
    Fixture f;
    int expected = 0;
    uint8_t byte = 0;
    EXPECT_EQ(-1, rdpc_consume_bytes(f.ctx.get(), &byte, 1, &expected)) << "start with bytes";
    Fixture g;
    ASSERT_EQ(1, g.start());
    ASSERT_EQ(1u, g.driver.sent.size());
    EXPECT_EQ(hexBytes("030000130ee00000000000 0100080000000000"), g.driver.sent[0]);
    EXPECT_EQ(RDPC_STATE_AWAIT_CONNECTION_CONFIRM, g.ctx->state);
}

// Each case gives a context expecting 4 bytes; a good header returns 0 and sets expected to the
// whole packet length, 19 for 03 00 00 13, and a bad one returns -1 with expected left at 4.
TEST(RdpcFraming, HeaderRules) {
    const struct {
        const char* why;
        Bytes header;
        int result;
        int expected;
    } kCases[] = {
        {"valid header: the owner keeps it and waits for the whole packet", hexBytes("03000013"), 0,
         19},
        {"wrong version byte", hexBytes("02000013"), -1, 4},
        {"second byte not zero", hexBytes("03010013"), -1, 4},
        {"a length shorter than the smallest packet", hexBytes("03000006"), -1, 4},
        {"the smallest packet", hexBytes("03000007"), 0, 7},
        {"header split across two calls", hexBytes("030000"), -1, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        ASSERT_EQ(1, f.start());
        int expected = 4;
        Bytes h = c.header;
        EXPECT_EQ(c.result,
                  rdpc_consume_bytes(f.ctx.get(), h.data(), static_cast<int>(h.size()), &expected));
        EXPECT_EQ(c.expected, expected);
    }
}

// After the header, the owner presents the packet again from its first byte, so expected - 1 bytes
// is one short of the whole packet.
TEST(RdpcFraming, PacketMustHaveTheAnnouncedLength) {
    Fixture f;
    ASSERT_EQ(1, f.start());
    Bytes cc = f.server.connectionConfirm();
    int expected = 0;
    ASSERT_EQ(0, rdpc_consume_bytes(f.ctx.get(), cc.data(), 4, &expected));
    EXPECT_EQ(-1, rdpc_consume_bytes(f.ctx.get(), cc.data(), expected - 1, &expected));
    // The context stays failed: even a correct header is refused afterwards.
    EXPECT_EQ(-1, rdpc_consume_bytes(f.ctx.get(), cc.data(), 4, &expected)) << "failed for good";
}

// Success moves the client to await the Connect-Response; any refusal stops before the
// Connect-Initial.
TEST(RdpcConnectionConfirm, NegotiationResponses) {
    const struct {
        const char* why;
        Bytes confirm;
        int result;
    } kCases[] = {
        {"RDP_NEG_RSP for standard security", hexBytes("030000130ed000001234000201080000000000"),
         1},
        {"no negotiation response at all", hexBytes("0300000b06d00000123400"), 1},
        {"negotiation failure", hexBytes("030000130ed000001234000300080002000000"),
         RDPC_ERR_NEGOTIATION_FAILED},
        {"server picked TLS, which was not asked for",
         hexBytes("030000130ed000001234000201080001000000"), -1},
        {"not a connection confirm", hexBytes("0300000b06e00000123400"), -1},
        {"too short for the X.224 header", hexBytes("0300000a06d000001234"), -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        ASSERT_EQ(1, f.start());
        EXPECT_EQ(c.result, feed(f.ctx.get(), c.confirm));
        if (c.result == 1) {
            EXPECT_EQ(RDPC_STATE_AWAIT_CONNECT_RESPONSE, f.ctx->state);
            ASSERT_EQ(2u, f.driver.sent.size());
            // 428 bytes, the length in the header of the Connect-Initial that
            // expectedConnectInitial builds.
            EXPECT_EQ(428u, f.driver.sent[1].size());
        }
    }
}

// A server that demands another security than standard RDP security answers with an RDP
// Negotiation Failure; its failureCode comes out of the core for the bridge to tell the user.
TEST(RdpcConnectionConfirm, NegotiationFailureCodesComeOut) {
    const struct {
        const char* why;
        uint32_t code;
    } kCases[] = {
        {"SSL_REQUIRED_BY_SERVER (FreeRDP's shadow server with /sec:tls)", 1},
        {"SSL_NOT_ALLOWED_BY_SERVER", 2},
        {"SSL_CERT_NOT_ON_SERVER", 3},
        {"INCONSISTENT_FLAGS", 4},
        {"HYBRID_REQUIRED_BY_SERVER (NLA, the Windows default)", 5},
        {"SSL_WITH_USER_AUTH_REQUIRED_BY_SERVER", 6},
        {"a code the protocol does not define", 0x80000007},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        ASSERT_EQ(1, f.start());
        Bytes confirm = hexBytes("030000130ed00000123400 03 00 0800");  // type 3: failure
        // The failure code is appended as a 32-bit little-endian value after the negotiation
        // header.
        putU32le(confirm, c.code);
        EXPECT_EQ(RDPC_ERR_NEGOTIATION_FAILED, feed(f.ctx.get(), confirm));
        // The code is kept as received, including one the protocol does not define.
        EXPECT_EQ(c.code, f.ctx->negotiation_failure);
        EXPECT_EQ(1u, f.driver.sent.size()) << "nothing after the Connection Request";
    }
}

// The Connect-Initial as the protocol tables give it, built here field by field.
Bytes expectedConnectInitial(const std::vector<std::pair<std::string, uint32_t>>& channels,
                             uint32_t cluster_flags, uint16_t high_color) {
    Bytes b = hexBytes(
        "030001ac 02f080 7f658201a0 040101 040101 0101ff"
        "3019 020122 020102 020100 020101 020100 020101 0202ffff 020102"
        "3019 020101 020101 020101 020101 020100 020101 02020420 020102"
        "301c 0202ffff 0202fc17 0202ffff 020101 020100 020101 0202ffff 020102"
        "0482013f 00050014 7c000181 36000800 10000 1c000 44756361 8128");
    putU16le(b, 0xC001);
    putU16le(b, 216);
    putU32le(b, 0x00080004);
    // These match the desktopWidth and desktopHeight the test sets.
    putU16le(b, 1024);
    putU16le(b, 768);
    putU16le(b, 0xCA01);
    putU16le(b, 0xAA03);
    putU32le(b, 0x409);
    putU32le(b, 3790);
    Bytes name(32, 0);
    const char* n = "phone";
    // Each ASCII character goes to an even offset with a zero high byte, UTF-16LE, and the rest of
    // the 32 bytes stays zero.
    for (int i = 0; n[i]; ++i) name[2 * i] = static_cast<uint8_t>(n[i]);
    append(b, name);
    putU32le(b, 4);
    putU32le(b, 0);
    putU32le(b, 12);
    append(b, Bytes(64, 0));
    putU16le(b, 0xCA01);
    putU16le(b, 1);
    putU32le(b, 0);
    // The requested color depth from the case, 15 or 8.
    putU16le(b, high_color);
    putU16le(b, 7);
    putU16le(b, 1);
    append(b, Bytes(64, 0));
    b.push_back(0);
    b.push_back(0);
    putU32le(b, 0);
    append(b, hexBytes("02c00c00 00000000 0a000000"));
    putU16le(b, 0xC004);
    putU16le(b, 12);
    // 2 for the console-session case, 0 otherwise.
    putU32le(b, cluster_flags);
    putU32le(b, 0);
    append(b, hexBytes("03c03800 04000000"));
    // Four channel definitions are always written, unused ones all zero, so the Connect-Initial
    // has the same length whatever the channel count.
    for (size_t i = 0; i < 4; ++i) {
        Bytes def(8, 0);
        uint32_t options = 0;
        if (i < channels.size()) {
            // Names go into 8 zeroed bytes; cliprdr's 7 characters leave a terminating zero.
            std::copy(channels[i].first.begin(), channels[i].first.end(), def.begin());
            options = channels[i].second;
        }
        append(b, def);
        putU32le(b, options);
    }
    return b;
}

TEST(RdpcConnectInitial, BlocksFollowSettings) {
    const struct {
        const char* why;
        int audio_type;
        int console;
        int depth;
        std::vector<std::pair<std::string, uint32_t>> channels;
        uint32_t cluster_flags;
    } kCases[] = {
        {"sound on the device: rdpdr, rdpsnd, cliprdr",
         1,
         0,
         15,
         {{"rdpdr", 0xC0000000}, {"rdpsnd", 0xC0000000}, {"cliprdr", 0xC0200000}},
         0},
        {"sound off: cliprdr alone", 0, 0, 8, {{"cliprdr", 0xC0200000}}, 0},
        {"sound at the remote computer, console session", 2, 1, 15, {{"cliprdr", 0xC0200000}}, 2},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        // Settings go in before start(), since the Connect-Initial is sent as soon as the confirm
        // arrives.
        f.ctx->desktopWidth = 1024;
        f.ctx->desktopHeight = 768;
        f.ctx->audio_type = c.audio_type;
        f.ctx->console_session = c.console;
        f.ctx->requested_color_depth = c.depth;
        setUtf16(f.ctx->client_name, "phone");
        ASSERT_EQ(1, f.start());
        ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
        EXPECT_EQ(
            expectedConnectInitial(c.channels, c.cluster_flags, static_cast<uint16_t>(c.depth)),
            f.driver.sent[1]);
    }
}

TEST(RdpcConnectResponse, ServerDataRules) {
    Fixture base;
    Bytes cert = base.server.proprietaryCertificate();
    // The declared block length counts a 32-byte random and the certificate whatever random_len
    // says, so the 31-byte case disagrees with its own header.
    auto security = [&](uint32_t method, uint32_t level, uint32_t random_len) {
        Bytes b;
        putU16le(b, 0x0C02);
        // 20 is the block header plus the four 32-bit fields before the random.
        putU16le(b, static_cast<uint16_t>(20 + 32 + cert.size()));
        putU32le(b, method);
        putU32le(b, level);
        putU32le(b, random_len);
        putU32le(b, static_cast<uint32_t>(cert.size()));
        append(b, Bytes(32, 0x11));
        append(b, cert);
        return b;
    };
    // The assertions below expect 1003 as the I/O channel and 1004 in the first slot from this
    // block.
    Bytes net = hexBytes("030c0c00 eb030200 ec03ed03");
    const struct {
        const char* why;
        Bytes blocks;
        int result;
    } kCases[] = {
        {"128-bit, high", security(2, 3, 32) + net, 1},
        {"no encryption method", security(0, 2, 32) + net, RDPC_ERR_NO_ENCRYPTION},
        {"no encryption level", security(2, 0, 32) + net, RDPC_ERR_NO_ENCRYPTION},
        {"neither, and no server random", security(0, 0, 0) + net, RDPC_ERR_NO_ENCRYPTION},
        {"neither, in a block without the lengths that would follow",
         hexBytes("020c0c00 00000000 00000000") + net, RDPC_ERR_NO_ENCRYPTION},
        {"FIPS is refused with its own error", security(0x10, 4, 32) + net,
         RDPC_ERR_UNSUPPORTED_SECURITY},
        {"server random of 31 bytes", security(2, 2, 31) + net, -1},
        {"unknown block type", security(2, 2, 32) + net + hexBytes("050c0400"), -1},
        {"block shorter than its own header", security(2, 2, 32) + hexBytes("010c0200"), -1},
        {"network data whose length ignores the padding",
         security(2, 2, 32) + hexBytes("030c0a00 eb030100 ec03"), -1},
        {"network data with ids missing", security(2, 2, 32) + hexBytes("030c0c00 eb030300 ec03"),
         -1},
        {"security data cut short", hexBytes("020c1400 02000000 02000000"), -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        ASSERT_EQ(1, f.start());
        ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
        EXPECT_EQ(c.result, feed(f.ctx.get(), ScriptedServer::connectResponseWithBlocks(c.blocks)));
        // Only an accepted response fills the channel ids and the server random.
        if (c.result == 1) {
            EXPECT_EQ(1003, f.ctx->MCSChannelId);
            EXPECT_EQ(1004, f.ctx->vchannel[0].channel_id);
            EXPECT_EQ(Bytes(32, 0x11), Bytes(f.ctx->serverRandom, f.ctx->serverRandom + 32));
            // Erect Domain and Attach User follow at once.
            ASSERT_EQ(4u, f.driver.sent.size());
            EXPECT_EQ(hexBytes("0300000c02f0800401000100"), f.driver.sent[2]);
            EXPECT_EQ(hexBytes("0300000802f08028"), f.driver.sent[3]);
        }
    }
}

// The MCS and GCC header before the server data blocks is read by its lengths, in whichever form
// they come; a length that passes what holds it fails the PDU.
TEST(RdpcConnectResponse, HeaderLengthsAreReadAsTheyCome) {
    Fixture base;
    const Bytes good = base.server.connectResponse({1004}, base.server.proprietaryCertificate());
    // Offsets in the scripted response (two-byte lengths, as xrdp writes them).
    const auto patched = [&](size_t at, const Bytes& bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
        return b;
    };
    // Offsets 10 and 11 hold the Connect-Response's two-byte length, big-endian.
    const uint16_t responseLength = static_cast<uint16_t>((good[10] << 8) | good[11]);
    // The two-byte PER form sets the top bit of its first byte; it is masked off here and put back
    // with 0x8000 when patched.
    const uint16_t blocksLength = static_cast<uint16_t>(((good[71] & 0x7F) << 8) | good[72]);
    const auto be16 = [](int v) {
        return Bytes{static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    };
    const struct {
        const char* why;
        Bytes response;
        int result;
    } kCases[] = {
        {"two-byte BER lengths and a two-byte PER length of the blocks", good, 1},
        // 2026-12-14 freerdp-shadow-cli 2.11.7 /sec:rdp: one-byte BER lengths (7F 66 66, 04 42)
        // and PER lengths (2A, 2C) put the blocks at offset 44; read at a fixed offset 73 the
        // response failed as unreadable. Its security data offers no encryption.
        {"FreeRDP's shadow server",
         hexBytes("0300007002f0807f66660a0100020100301a0201220201030201000201010201"
                  "00020101020300fff80201020442000500147c00012a14760a01010001c0004d"
                  "63446e2c010c1000040008000000000000000000030c1000eb030400ec03ed03"
                  "ee03ef03020c0c000000000000000000"),
         RDPC_ERR_NO_ENCRYPTION},
        {"result rt-domain-not-hierarchical", patched(14, {0x01}), -1},
        {"not a Connect-Response", patched(8, {0x65}), -1},
        {"Connect-Response length one past the packet", patched(10, be16(responseLength + 1)), -1},
        {"blocks length one past the user data", patched(71, be16(0x8000 | (blocksLength + 1))),
         -1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        ASSERT_EQ(1, f.start());
        ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
        EXPECT_EQ(c.result, feed(f.ctx.get(), c.response));
    }
}

// With sound on, three channels are requested; the server returns five ids, the first three fill
// the slots in order, and the rest are ignored without failing.
TEST(RdpcConnectResponse, OnlyFourSlotsTakeChannelIds) {
    Fixture f;
    f.ctx->audio_type = 1;
    ASSERT_EQ(1, f.start());
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectResponse({1004, 1005, 1006, 1008, 1009},
                                                            f.server.proprietaryCertificate())));
    EXPECT_EQ(1004, f.ctx->vchannel[0].channel_id);
    EXPECT_EQ(1005, f.ctx->vchannel[1].channel_id);
    EXPECT_EQ(1006, f.ctx->vchannel[2].channel_id);
    EXPECT_EQ(0, f.ctx->vchannel[3].channel_id) << "slot 3 is free";
}

// Two fixtures: f shows the user-channel join and a confirm for the wrong channel; g goes on
// through every virtual channel join.
TEST(RdpcChannelJoins, RequestsAndConfirms) {
    Fixture f;
    f.ctx->audio_type = 1;
    ASSERT_EQ(1, f.start());
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectResponse({1004, 1005, 1006},
                                                            f.server.proprietaryCertificate())));
    f.driver.sent.clear();
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.attachUserConfirm()));
    // The client joins the user channel it was just given before any other.
    EXPECT_EQ(1007, f.ctx->UserChannelId);
    ASSERT_EQ(1u, f.driver.sent.size());
    EXPECT_EQ(hexBytes("0300000c02f08038 0006 03ef"), f.driver.sent[0]) << "join the user channel";
    EXPECT_EQ(-1, feed(f.ctx.get(), f.server.channelJoinConfirm(1003)))
        << "confirm for another channel";

    Fixture g;
    g.ctx->audio_type = 1;
    ASSERT_EQ(1, g.start());
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.connectionConfirm()));
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.connectResponse({1004, 1005, 1006},
                                                            g.server.proprietaryCertificate())));
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.attachUserConfirm()));
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.channelJoinConfirm(1007)));
    g.driver.sent.clear();
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.channelJoinConfirm(1003)));
    ASSERT_EQ(3u, g.driver.sent.size()) << "all virtual channel joins go out at once";
    EXPECT_EQ(hexBytes("0300000c02f08038 0006 03ec"), g.driver.sent[0]);
    EXPECT_EQ(hexBytes("0300000c02f08038 0006 03ed"), g.driver.sent[1]);
    EXPECT_EQ(hexBytes("0300000c02f08038 0006 03ee"), g.driver.sent[2]);
    EXPECT_EQ(RDPC_STATE_AWAIT_VCHANNEL_JOINS, g.ctx->state);
    // Confirms are taken in any order; the state changes only once every requested slot is
    // confirmed.
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.channelJoinConfirm(1005)));
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.channelJoinConfirm(1999)))
        << "matches no slot: ignored";
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.channelJoinConfirm(1004)));
    EXPECT_EQ(RDPC_STATE_AWAIT_VCHANNEL_JOINS, g.ctx->state);
    ASSERT_EQ(1, feed(g.ctx.get(), g.server.channelJoinConfirm(1006)));
    EXPECT_EQ(RDPC_STATE_AWAIT_DEMAND_ACTIVE, g.ctx->state)
        << "security exchange and client info sent";
    EXPECT_EQ(RDPC_VCHANNEL_OPEN, g.ctx->vchannel[0].state);
    EXPECT_EQ(RDPC_VCHANNEL_OPEN, g.ctx->vchannel[2].state);
}

// The second confirm for 1004 arrives while other joins are pending and its slot is already open,
// and it fails.
TEST(RdpcChannelJoins, ConfirmForASlotThatIsOpenFails) {
    Fixture f;
    f.ctx->audio_type = 1;
    ASSERT_EQ(1, f.start());
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectResponse({1004, 1005, 1006},
                                                            f.server.proprietaryCertificate())));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.attachUserConfirm()));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1007)));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1003)));
    ASSERT_EQ(1, feed(f.ctx.get(), f.server.channelJoinConfirm(1004)));
    EXPECT_EQ(-1, feed(f.ctx.get(), f.server.channelJoinConfirm(1004)));
}

// Whatever its reason, an ultimatum is the server ending the session, in the middle of the
// connection sequence as well as on an active connection.
TEST(RdpcDisconnect, ProviderUltimatumReasons) {
    const struct {
        const char* why;
        Bytes tail;
        bool active;
        int result;
        uint32_t reason;
    } kCases[] = {
        {"user requested", hexBytes("2180"), true, RDPC_ERR_SERVER_ENDED, 3},
        {"provider initiated", hexBytes("2080"), true, RDPC_ERR_SERVER_ENDED, 1},
        {"domain disconnected", hexBytes("2100"), true, RDPC_ERR_SERVER_ENDED, 2},
        {"reason 0", hexBytes("2000"), true, RDPC_ERR_SERVER_ENDED, 0},
        {"channel purged, before the channels are joined", hexBytes("2200"), false,
         RDPC_ERR_SERVER_ENDED, 4},
        {"no second byte for the reason's last bit", hexBytes("21"), true, -1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        Fixture f;
        if (c.active) {
            f.connect();
            f.activate();
        } else {
            ASSERT_EQ(1, f.start());
            ASSERT_EQ(1, feed(f.ctx.get(), f.server.connectionConfirm()));
            ASSERT_EQ(1, feed(f.ctx.get(),
                              f.server.connectResponse({1004}, f.server.proprietaryCertificate())));
            ASSERT_EQ(RDPC_STATE_AWAIT_ATTACH_USER_CONFIRM, f.ctx->state);
        }
        // The length byte is zero here and is set once the tail is appended; every PDU is under
        // 256 bytes.
        Bytes pdu = hexBytes("03000000 02f080");
        append(pdu, c.tail);
        pdu[3] = static_cast<uint8_t>(pdu.size());
        // The reason takes the low two bits of the first byte and the top bit of the second: 21 80
        // gives binary 1,1, so 3; 22 00 gives 10,0, so 4; a lone 21 lacks that bit and fails with
        // the reason still 0.
        EXPECT_EQ(c.result, feed(f.ctx.get(), pdu));
        EXPECT_EQ(c.reason, f.ctx->disconnect_reason);
    }
}

}  // namespace
