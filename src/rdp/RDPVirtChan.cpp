#include "rdp/RDPVirtChan.h"

namespace {

constexpr uint32_t kChannelFlagCompressed = 0x00200000;

}  // namespace

int rdpc_vchannel_register_for_open(_rdpc* ctx, const _rdpc_vchannel_driver* driver) {
    for (_rdpc_vchannel& slot : ctx->vchannel) {
        if (slot.state == RDPC_VCHANNEL_FREE) {
            slot = {RDPC_VCHANNEL_REGISTERED, 0, driver, nullptr};
            return 1;
        }
    }
    return -1;
}

int rdpc_vchannel_open(_rdpc* ctx, int slot, uint16_t channel_id) {
    if (slot < 0 || slot >= kRdpcVChannelSlots)
        return -1;
    _rdpc_vchannel& ch = ctx->vchannel[slot];
    ch.channel_id = channel_id;
    int r = ch.pdriver->open(ctx, slot, &ch.pdrv_ctx);
    if (r <= 0) {
        ch = {};
        return r < 0 ? r : -1;
    }
    ch.state = RDPC_VCHANNEL_OPEN;
    return r;
}

bool rdpc_vchannel_is_open(const _rdpc* ctx, int slot) {
    return slot >= 0 && slot < kRdpcVChannelSlots &&
           ctx->vchannel[slot].state == RDPC_VCHANNEL_OPEN;
}

void rdpc_vchannel_close(_rdpc* ctx, int slot) {
    if (!rdpc_vchannel_is_open(ctx, slot))
        return;
    _rdpc_vchannel& ch = ctx->vchannel[slot];
    ch.pdriver->close(ch.pdrv_ctx);
    ch.pdrv_ctx = nullptr;
    ch.channel_id = 0;
    ch.state = RDPC_VCHANNEL_FREE;
}

int rdpc_vchannel_process_packet(_rdpc* ctx, uint16_t channel_id) {
    _safe_buffer* s = &ctx->recv;
    const uint8_t* header = sb_get_ptr(s, 8);
    if (header == nullptr)
        return -1;
    uint32_t flags =
        header[4] | (header[5] << 8) | (header[6] << 16) | (static_cast<uint32_t>(header[7]) << 24);
    if (flags & kChannelFlagCompressed)
        return -1;
    for (_rdpc_vchannel& ch : ctx->vchannel) {
        if (ch.channel_id != channel_id || ch.state == RDPC_VCHANNEL_FREE)
            continue;
        if (ch.state != RDPC_VCHANNEL_OPEN)
            return -1;
        int r = ch.pdriver->consume_data(ch.pdrv_ctx, header, sb_pointer(s), sb_remaining(s));
        return r < 0 ? r : 1;
    }
    return -1;
}
