// An active core session with static channels, driven by the scripted server: sends chunks of
// channel messages on a channel and records what the channel drivers hand to the program.
#pragma once

#include <string>
#include <vector>

#include "rdp/RDPAudio.h"
#include "rdp/RDPClip.h"
#include "rdpc_session_fixture.h"

namespace pellam::test {

struct ChannelDriver : RdpcTestDriver {
    bool ask_for_text = true;  // clip_available asks for the text at once, as the bridge does
    int clip_available_calls = 0;
    std::vector<std::u16string> texts;
    void* sound_ctx = nullptr;
    int init_audio_calls = 0;
    struct Played {
        _rdpc_audio_format format;
        Bytes data;
    };
    std::vector<Played> played;
    std::vector<std::pair<float, float>> volumes;

    static ChannelDriver* of(void* ctx) { return static_cast<ChannelDriver*>(ctx); }
    static void clip_available(void* ctx, void* clip_ctx) {
        ++of(ctx)->clip_available_calls;
        if (of(ctx)->ask_for_text)
            rdpclip_get_unicode_data(clip_ctx);
    }
    static void clip_settext(void* ctx, const uint16_t* units, int count) {
        of(ctx)->texts.emplace_back(units, units + count);
    }
    static void init_audio(void* ctx, void* sound) {
        of(ctx)->sound_ctx = sound;
        ++of(ctx)->init_audio_calls;
    }
    static void play_audio(void* ctx, const _rdpc_playback_packet* p) {
        of(ctx)->played.push_back({*p->format, Bytes(p->data, p->data + p->length)});
    }
    static void set_audio_volume(void* ctx, float left, float right) {
        of(ctx)->volumes.emplace_back(left, right);
    }
    static const _rdpc_io_driver* table() {
        static const _rdpc_io_driver kTable = {
            send,       update_begin, get_rect,         update_rect,    update_end,  draw_rect,
            init_audio, play_audio,   set_audio_volume, clip_available, clip_settext};
        return &kTable;
    }
};

// A channel message's chunk: CHANNEL_PDU_HEADER {total length, flags} and the data.
inline Bytes chunk(uint32_t total, uint32_t flags, const Bytes& data) {
    Bytes b;
    putU32le(b, total);
    putU32le(b, flags);
    append(b, data);
    return b;
}

struct ChannelSession : SessionFixture {
    ChannelDriver channels;
    std::vector<uint16_t> ids;

    // audio_type 1 registers rdpdr, rdpsnd, cliprdr; otherwise cliprdr alone.
    explicit ChannelSession(int audio_type = 0, uint32_t minimum_rate = 0) {
        ctx->piodrv = ChannelDriver::table();
        ctx->piodrv_ctx = &channels;
        ctx->audio_type = audio_type;
        ctx->audio_minimum_sample_rate = minimum_rate;
        ids =
            audio_type == 1 ? std::vector<uint16_t>{1004, 1005, 1006} : std::vector<uint16_t>{1004};
    }
    uint16_t clipChannel() const { return ids.back(); }
    uint16_t soundChannel() const { return ids[1]; }

    void open() {
        // The base fixture's driver records the sent PDUs; ours shares its layout.
        connect(ids);
        channels.sent.clear();
        activate();
        channels.sent.clear();
    }
    void connect(const std::vector<uint16_t>& channel_ids) {
        ASSERT_EQ(1, start());
        ASSERT_EQ(1, feed(ctx.get(), server.connectionConfirm()));
        ASSERT_EQ(1, feed(ctx.get(),
                          server.connectResponse(channel_ids, server.proprietaryCertificate())));
        ASSERT_EQ(1, feed(ctx.get(), server.attachUserConfirm()));
        ASSERT_EQ(1, feed(ctx.get(), server.channelJoinConfirm(1007)));
        ASSERT_EQ(1, feed(ctx.get(), server.channelJoinConfirm(server.io_channel)));
        for (uint16_t id : channel_ids)
            ASSERT_EQ(1, feed(ctx.get(), server.channelJoinConfirm(id)));
        ASSERT_EQ(RDPC_STATE_AWAIT_DEMAND_ACTIVE, ctx->state);
        server.acceptSecurityExchange(channels.sent[channels.sent.size() - 2]);
        uint16_t flags = 0;
        ASSERT_TRUE(server.openClientPdu(channels.sent.back(), &client_info, &flags));
    }
    void activate() {
        ASSERT_EQ(1, feed(ctx.get(), server.sealServerPdu(demandActive())));
        for (const Bytes& pdu : serverFinalization())
            ASSERT_EQ(1, feed(ctx.get(), server.sealServerPdu(pdu)));
        ASSERT_EQ(RDPC_STATE_ACTIVE, ctx->state);
        openChannelPdus();
    }

    // One chunk on a channel, sealed by the server.
    int send(uint16_t channel, const Bytes& chunk_bytes) {
        return feed(ctx.get(), server.sealServerPdu(chunk_bytes, 0x0008, channel));
    }
    // A whole message as one chunk.
    int sendMessage(uint16_t channel, const Bytes& message) {
        return send(channel, chunk(static_cast<uint32_t>(message.size()), 0x03, message));
    }

    // The channel PDUs the client sent since the last call: {channel id, chunk header + data}.
    std::vector<std::pair<uint16_t, Bytes>> openChannelPdus() {
        std::vector<std::pair<uint16_t, Bytes>> out;
        for (const Bytes& pdu : channels.sent) {
            Bytes body;
            uint16_t f = 0;
            EXPECT_TRUE(server.openClientPdu(pdu, &body, &f)) << "MAC of a client PDU";
            out.emplace_back(static_cast<uint16_t>((pdu[10] << 8) | pdu[11]), body);
        }
        channels.sent.clear();
        return out;
    }
};

}  // namespace pellam::test
