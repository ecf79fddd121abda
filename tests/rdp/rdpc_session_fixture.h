// A core context connected to the scripted server, for tests past the connection sequence.
#pragma once

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "rdp/RDPCore.h"
#include "rdpc_scripted_server.h"
#include "rdpc_test_driver.h"

namespace pellam::test {

// Offers a whole packet the way the bridge's framing loop does: header first (not consumed), then
// the whole packet.
inline int feed(_rdpc* ctx, Bytes packet) {
    int expected = 0;
    int r = rdpc_consume_bytes(ctx, packet.data(), 4, &expected);
    if (r != 0)
        return r == 1 ? -100 : r;
    if (expected != static_cast<int>(packet.size()))
        return -101;
    return rdpc_consume_bytes(ctx, packet.data(), static_cast<int>(packet.size()), &expected);
}

struct SessionFixture {
    static constexpr uint32_t kShareId = 0x103EA;
    RdpcTestDriver driver;
    RdpcContext ctx = makeContext(&driver);
    ScriptedServer server;
    Bytes client_info;  // the decrypted Client Info

    int start() {
        int expected = 0;
        return rdpc_consume_bytes(ctx.get(), nullptr, 0, &expected);
    }

    // Runs the sequence up to the state where the client waits for the Demand Active (licensing
    // not yet done).
    void connect(const std::vector<uint16_t>& channel_ids = {1004}) {
        ASSERT_EQ(1, start());
        ASSERT_EQ(1, feed(ctx.get(), server.connectionConfirm()));
        ASSERT_EQ(1, feed(ctx.get(),
                          server.connectResponse(channel_ids, server.proprietaryCertificate())));
        ASSERT_EQ(1, feed(ctx.get(), server.attachUserConfirm()));
        ASSERT_EQ(1, feed(ctx.get(), server.channelJoinConfirm(1007)));
        ASSERT_EQ(1, feed(ctx.get(), server.channelJoinConfirm(server.io_channel)));
        for (size_t i = 0; i < channel_ids.size() && i < 4; ++i)
            ASSERT_EQ(1, feed(ctx.get(), server.channelJoinConfirm(channel_ids[i])));
        ASSERT_EQ(RDPC_STATE_AWAIT_DEMAND_ACTIVE, ctx->state);
        ASSERT_GE(driver.sent.size(), 2u);
        server.acceptSecurityExchange(driver.sent[driver.sent.size() - 2]);
        uint16_t flags = 0;
        ASSERT_TRUE(server.openClientPdu(driver.sent.back(), &client_info, &flags));
        ASSERT_EQ(0x0048, flags);
        driver.sent.clear();
    }

    Bytes demandActive(uint16_t bpp = 16) const {
        return ScriptedServer::demandActive(
            kShareId, {{1, ScriptedServer::generalCaps()}, {2, ScriptedServer::bitmapCaps(bpp)}});
    }

    std::vector<Bytes> serverFinalization() const {
        return {ScriptedServer::dataPdu(kShareId, 0x1F, hexBytes("0100ea03")),
                ScriptedServer::dataPdu(kShareId, 0x14, hexBytes("0400 0000 00000000")),
                ScriptedServer::dataPdu(kShareId, 0x14, hexBytes("0200 ef03 ea030100")),
                ScriptedServer::dataPdu(kShareId, 0x28, hexBytes("0000 0000 0300 0400"))};
    }

    // Opens every PDU the client sent since the last call (the oracle's cipher keeps pace).
    std::vector<Bytes> openSent(std::vector<uint16_t>* flags = nullptr) {
        std::vector<Bytes> bodies;
        for (const Bytes& pdu : driver.sent) {
            Bytes body;
            uint16_t f = 0;
            EXPECT_TRUE(server.openClientPdu(pdu, &body, &f)) << "MAC of a client PDU";
            bodies.push_back(body);
            if (flags)
                flags->push_back(f);
        }
        driver.sent.clear();
        return bodies;
    }

    // Demand Active and the server's finalization: the client becomes active.
    void activate() {
        ASSERT_EQ(1, feed(ctx.get(), server.sealServerPdu(demandActive())));
        ASSERT_EQ(RDPC_STATE_AWAIT_SERVER_SYNCHRONIZE, ctx->state);
        for (const Bytes& pdu : serverFinalization())
            ASSERT_EQ(1, feed(ctx.get(), server.sealServerPdu(pdu)));
        ASSERT_EQ(RDPC_STATE_ACTIVE, ctx->state);
        openSent();
    }
};

}  // namespace pellam::test
