/*
 * Keeps the context's static virtual channel slots and carries channel messages in and out of
 * them. A driver is registered into a free slot, opened once its channel id is known, fed incoming
 * chunks by channel id, and closed back to free. Outgoing messages go as one chunk: an 8-byte
 * header followed by up to three runs of bytes. Incoming chunked messages are joined in a
 * growable, capped buffer that drops the rest of any refused message.
 */
#include "rdp/RDPVirtChan.h"

#include <algorithm>
#include <cstring>

namespace {

// Little-endian read; the top byte is widened first so that shifting it by 24 cannot reach the
// sign bit of int.
uint32_t header_u32(const uint8_t* header, int at) {
    return header[at] | (header[at + 1] << 8) | (header[at + 2] << 16) |
           (static_cast<uint32_t>(header[at + 3]) << 24);
}

// Grows the buffer so that `needed` bytes fit: doubling, never past the cap. The old block is
// wiped (a clipboard may hold secrets) and freed.
bool grow(_safe_buffer* s, int64_t needed) {
    if (needed <= s->buff_size)
        return true;
    if (needed > kRdpcChannelMessageCap)
        return false;
    // At least `needed`, at least double, never above the cap. Example: buff_size 0x80000 and
    // needed 0xF0000 give max 0x100000, which the cap then keeps at 0x100000.
    const int64_t size = std::min<int64_t>(std::max<int64_t>(needed, 2 * int64_t{s->buff_size}),
                                           kRdpcChannelMessageCap);
    _safe_buffer bigger;
    if (!sb_alloc(&bigger, static_cast<int32_t>(size)))
        return false;
    // Only the filled bytes are copied; curr and end keep their positions in the new block.
    if (s->end > 0)
        memcpy(bigger.buff, s->buff, static_cast<size_t>(s->end));
    bigger.curr = s->curr;
    bigger.end = s->end;
    sb_free(s);
    *s = bigger;
    return true;
}

}  // namespace

int rdpc_vchannel_register_for_open(_rdpc* ctx, const _rdpc_vchannel_driver* driver) {
    for (_rdpc_vchannel& slot : ctx->vchannel) {
        if (slot.state == RDPC_VCHANNEL_FREE) {
            // The channel id and the driver context stay empty until rdpc_vchannel_open. The
            // result is 1, not the slot index.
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
    // On failure the slot is value-initialised again; a zero result from open is turned into -1.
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
    // The driver gets its context before the slot forgets it.
    ch.pdriver->close(ch.pdrv_ctx);
    ch.pdrv_ctx = nullptr;
    ch.channel_id = 0;
    ch.state = RDPC_VCHANNEL_FREE;
}

int rdpc_vchannel_process_packet(_rdpc* ctx, uint16_t channel_id) {
    _safe_buffer* s = &ctx->recv;
    const uint8_t* header = sb_get_ptr(s, kRdpcChannelHeaderSize);
    if (header == nullptr)
        return -1;
    // Compressed chunks are refused here, before any driver sees them.
    if (header_u32(header, 4) & CHANNEL_PACKET_COMPRESSED)
        return -1;
    for (_rdpc_vchannel& ch : ctx->vchannel) {
        if (ch.channel_id != channel_id || ch.state == RDPC_VCHANNEL_FREE)
            continue;
        // A slot that matches the id but is only registered ends the search with -1.
        if (ch.state != RDPC_VCHANNEL_OPEN)
            return -1;
        int r = ch.pdriver->consume_data(ch.pdrv_ctx, header, sb_pointer(s), sb_remaining(s));
        return r < 0 ? r : 1;
    }
    return -1;
}

int rdpc_vchannel_send(_rdpc* ctx, int slot, rdpc_bytes a, rdpc_bytes b, rdpc_bytes c) {
    if (!rdpc_vchannel_is_open(ctx, slot) || ctx->failed)
        return -1;
    if (a.length < 0 || b.length < 0 || c.length < 0)
        return -1;
    // Summed in 64 bits so that three large lengths cannot overflow.
    const int64_t length = int64_t{a.length} + b.length + c.length;
    if (length >= kRdpcChannelChunkLimit)
        return -1;
    const _rdpc_vchannel& ch = ctx->vchannel[slot];
    uint32_t flags = CHANNEL_FLAG_FIRST | CHANNEL_FLAG_LAST;
    if (ch.pdriver->options & CHANNEL_OPTION_SHOW_PROTOCOL)
        flags |= CHANNEL_FLAG_SHOW_PROTOCOL;
    uint8_t header[kRdpcChannelHeaderSize];
    _safe_buffer h;
    sb_init_write(&h, header, sizeof(header));
    // Total message length, then FIRST|LAST, because the message never spans more than one chunk.
    sb_put_u32le(&h, static_cast<uint32_t>(length));
    sb_put_u32le(&h, flags);
    const rdpc_bytes parts[4] = {{header, kRdpcChannelHeaderSize}, a, b, c};
    return rdpc_send_secure_non_contigous(ctx, parts, ch.channel_id);
}

bool rdpc_reassembly_init(_rdpc_reassembly* r, int32_t initial) {
    r->discarding = 0;
    return sb_alloc(&r->buffer, initial);
}

void rdpc_reassembly_free(_rdpc_reassembly* r) {
    sb_free(&r->buffer);
}

int rdpc_vchannel_reassemble_packet(_rdpc_reassembly* r, const uint8_t* chunk_header,
                                    const uint8_t* data, int length) {
    _safe_buffer* s = &r->buffer;
    const uint32_t declared = header_u32(chunk_header, 0);
    const uint32_t flags = header_u32(chunk_header, 4);
    if (flags & CHANNEL_FLAG_FIRST) {
        sb_reset(s);
        // Only the first chunk's declared length is checked against the cap; later chunks are
        // checked as they grow the buffer.
        r->discarding = declared > static_cast<uint32_t>(kRdpcChannelMessageCap);
        if (r->discarding)
            return -1;  // the first chunk already claims more than a message may hold
    } else if (r->discarding) {
        return -1;
    }
    // Running out of cap or memory drops the message, and every chunk up to the next FIRST is
    // refused.
    if (length < 0 || !grow(s, int64_t{s->end} + length)) {
        sb_reset(s);
        r->discarding = 1;
        return -1;
    }
    // Appends at end, then rewinds curr so that the reader starts at the message's first byte.
    s->curr = s->end;
    sb_put_bytes(s, data, static_cast<uint32_t>(length));
    s->curr = 0;
    return (flags & CHANNEL_FLAG_LAST) ? 1 : 0;
}
