/*
 * Runs the client side of the RDP share layer: it sends the Client Info, answers the server's
 * Demand Active with a fixed Confirm Active and the finalization PDUs, and splits decrypted
 * I/O-channel packets into share PDUs. Incoming data passes from rdpc_dispatch_mcs_sdi_packet
 * through on_share_pdu to capability parsing or rdpc_process_data_pdu, which may decompress the
 * body before the update, finalization and error handlers see it. The handlers share ctx->recv,
 * narrowed to the current PDU, and ctx->state. The state enforces this order: Client Info, Demand
 * Active, Confirm Active, server Synchronize, Cooperate, Granted Control, Font Map, active. Input
 * events are sent only once the state is active.
 */
#include "rdp/RDPShare.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>

#include "rdp/DrawingOrders.h"
#include "rdp/MPPCDecomp.h"
#include "rdp/RDPBitmapUpdate.h"
#include "rdp/RDPCore.h"
#include "rdp/RDPLicense.h"
#include "rdp/RDPSecurity.h"
#include "rdp/RDPVirtChan.h"

namespace {

// The Client Info body is 3086 bytes. It holds 18 bytes of code page, flags and five lengths, then
// five 512-byte fields (2560), 326 address bytes, a 172-byte time zone and 10 closing bytes.
constexpr int kClientInfoSize = 3086;
// The Confirm Active is a 26-byte header plus twelve capability sets totalling 376 bytes. The
// header's combined length of 380 adds the 4 bytes of set count and pad.
constexpr int kConfirmActiveSize = 402;
constexpr int kShareControlHeaderSize = 6;
// 18 bytes: the 6-byte share control header, then share id (4), pad, stream id, uncompressed
// length (2), type2, compressed type and compressed length (2).
constexpr int kShareDataHeaderSize = 18;
// A flow-control PDU carries this marker where a share control header has its length; the PDU
// itself is 8 bytes (marker, type, flow id, flow number, source).
constexpr uint16_t kFlowMarker = 0x8000;
constexpr int kFlowPduSize = 8;

enum : uint16_t {
    PDUTYPE_DEMANDACTIVE = 0x1,
    PDUTYPE_CONFIRMACTIVE = 0x3,
    PDUTYPE_DATA = 0x7,
    PDUTYPE_SERVER_REDIR_PKT = 0xA,
};

enum : uint8_t {
    PDUTYPE2_UPDATE = 0x02,
    PDUTYPE2_CONTROL = 0x14,
    PDUTYPE2_INPUT = 0x1C,
    PDUTYPE2_SYNCHRONIZE = 0x1F,
    PDUTYPE2_SHUTDOWN_DENIED = 0x25,
    PDUTYPE2_FONTLIST = 0x27,
    PDUTYPE2_FONTMAP = 0x28,
    PDUTYPE2_SET_ERROR_INFO = 0x2F,
};

enum : uint16_t {
    CTRLACTION_REQUEST_CONTROL = 1,
    CTRLACTION_GRANTED_CONTROL = 2,
    CTRLACTION_COOPERATE = 4
};

enum : uint8_t {
    PACKET_COMPRESSED = 0x20,
    PACKET_FLUSHED = 0x80,
    PACKET_COMPR_TYPE_MASK = 0x0F,
    PACKET_COMPR_TYPE_64K = 0x01,
};

constexpr uint32_t kInfoFlags = 0x000243B3;
constexpr uint32_t INFO_AUTOLOGON = 0x00000008;
constexpr uint32_t INFO_REMOTECONSOLEAUDIO = 0x00002000;

// Holds the 18 header bytes in wire order. It is filled field by field and is never copied as a
// raw image.
struct ShareDataHeader {
    uint16_t total_length;
    uint16_t pdu_type;
    uint16_t pdu_source;
    uint32_t share_id;
    uint8_t pad1;
    uint8_t stream_id;
    uint16_t uncompressed_length;
    uint8_t pdu_type2;
    uint8_t compressed_type;
    uint16_t compressed_length;
};

// The && chain stops at the first short read, leaving later fields unset and the stream
// part-consumed. This is why rdpc_process_data_pdu restores its saved position on failure.
bool read_share_data_header(_safe_buffer* s, ShareDataHeader* h) {
    return sb_get_u16le(s, &h->total_length) && sb_get_u16le(s, &h->pdu_type) &&
           sb_get_u16le(s, &h->pdu_source) && sb_get_u32le(s, &h->share_id) &&
           sb_get_u8(s, &h->pad1) && sb_get_u8(s, &h->stream_id) &&
           sb_get_u16le(s, &h->uncompressed_length) && sb_get_u8(s, &h->pdu_type2) &&
           sb_get_u8(s, &h->compressed_type) && sb_get_u16le(s, &h->compressed_length);
}

// The 18-byte share data header of a client data PDU whose body is body_len bytes.
bool put_share_data_header(const _rdpc* ctx, _safe_buffer* s, uint8_t pdu_type2,
                           uint16_t body_len) {
    // For example, body_len 8 (a control PDU) gives total_length 26. 0x0010 | PDUTYPE_DATA is
    // 0x17, whose low four bits are what on_share_pdu reads. The compression fields are always
    // zero, so outgoing PDUs are never marked compressed.
    return sb_put_u16le(s, static_cast<uint16_t>(kShareDataHeaderSize + body_len)) &&
           sb_put_u16le(s, 0x0010 | PDUTYPE_DATA) && sb_put_u16le(s, ctx->UserChannelId) &&
           sb_put_u32le(s, ctx->serverShareId) && sb_put_u8(s, 0) && sb_put_u8(s, 1) &&
           sb_put_u16le(s, body_len) && sb_put_u8(s, pdu_type2) && sb_put_u8(s, 0) &&
           sb_put_u16le(s, 0);
}

int send_data_pdu(_rdpc* ctx, uint8_t pdu_type2, const uint8_t* body, uint16_t body_len,
                  uint16_t sec_flags) {
    // Holds the header plus up to 64 body bytes; the largest body passed in is the 16-byte input
    // event.
    uint8_t pdu[kShareDataHeaderSize + 64];
    _safe_buffer s;
    sb_init_write(&s, pdu, sizeof(pdu));
    if (!put_share_data_header(ctx, &s, pdu_type2, body_len) || !sb_put_bytes(&s, body, body_len))
        return -1;
    // s.end is the number of bytes written, and channel -1 sends on the I/O channel.
    return rdpc_send_secure_channel_flags(ctx, pdu, s.end, -1, sec_flags);
}

int send_control(_rdpc* ctx, uint16_t action) {
    // The action sits in the first two bytes, little-endian; the aggregate initializer zeroes the
    // other six.
    const uint8_t body[8] = {static_cast<uint8_t>(action), static_cast<uint8_t>(action >> 8)};
    return send_data_pdu(ctx, PDUTYPE2_CONTROL, body, sizeof(body), SEC_ENCRYPT);
}

// Synchronize, Control (cooperate), Control (request control), Font List.
int send_client_finalization(_rdpc* ctx) {
    // Message type 1 followed by MCSChannelId, little-endian.
    const uint8_t sync[4] = {1, 0, static_cast<uint8_t>(ctx->MCSChannelId),
                             static_cast<uint8_t>(ctx->MCSChannelId >> 8)};
    const uint8_t font_list[8] = {0, 0, 0, 0, 3, 0, 50, 0};
    // The four PDUs go out in order. The first failure returns its code and the remaining ones are
    // not sent.
    int r = send_data_pdu(ctx, PDUTYPE2_SYNCHRONIZE, sync, sizeof(sync),
                          SEC_ENCRYPT | SEC_IGNORE_SEQNO);
    if (r < 0 || (r = send_control(ctx, CTRLACTION_COOPERATE)) < 0 ||
        (r = send_control(ctx, CTRLACTION_REQUEST_CONTROL)) < 0 ||
        (r = send_data_pdu(ctx, PDUTYPE2_FONTLIST, font_list, sizeof(font_list), SEC_ENCRYPT)) < 0)
        return r;
    return 1;
}

// The length counts these 4 header bytes, so the General set, with 20 body bytes, is written as
// 24.
bool put_capability(_safe_buffer* s, uint16_t type, uint16_t length) {
    return sb_put_u16le(s, type) && sb_put_u16le(s, length);
}

bool put_confirm_active(const _rdpc* ctx, _safe_buffer* s) {
    static const uint8_t kUnknownSet40[36] = {0x03, 0x00, 0x00, 0x03};
    static const uint8_t kFontBody[6] = {0x00, 0x00, 0x01, 0x00, 0x00, 0x00};
    static const uint8_t kUnknownSet12[8] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x1E, 0x64, 0x00};
    // The combined length 380 and the count 12 must change together with the sets below. The final
    // s->end check catches only a change in total size, not a wrong count.
    bool ok = sb_put_u16le(s, kConfirmActiveSize) &&
              sb_put_u16le(s, 0x0010 | PDUTYPE_CONFIRMACTIVE) &&
              sb_put_u16le(s, ctx->UserChannelId) && sb_put_u32le(s, ctx->serverShareId) &&
              sb_put_u16le(s, 0x03EA) && sb_put_u16le(s, 6) && sb_put_u16le(s, 380) &&
              sb_put_bytes(s, "MSTSC", 6) && sb_put_u16le(s, 12) && sb_put_u16le(s, 0);
    // General
    ok = ok && put_capability(s, 1, 24) && sb_put_u16le(s, 1) && sb_put_u16le(s, 3) &&
         sb_put_u16le(s, 0x0200) && sb_put_u16le(s, 0) && sb_put_u16le(s, 0) &&
         sb_put_u16le(s, 0x0050) && sb_put_zeros(s, 8);
    // Bitmap
    ok = ok && put_capability(s, 2, 28) && sb_put_u16le(s, 8) && sb_put_u16le(s, 1) &&
         sb_put_u16le(s, 1) && sb_put_u16le(s, 1) &&
         sb_put_u16le(s, static_cast<uint16_t>(ctx->desktopWidth)) &&
         sb_put_u16le(s, static_cast<uint16_t>(ctx->desktopHeight)) && sb_put_u16le(s, 0) &&
         sb_put_u16le(s, 1) && sb_put_u16le(s, 1) && sb_put_u8(s, 0) && sb_put_u8(s, 0) &&
         sb_put_u16le(s, 1) && sb_put_u16le(s, 0);
    // Order: no drawing order is supported
    ok = ok && put_capability(s, 3, 88) && sb_put_zeros(s, 20) && sb_put_u16le(s, 1) &&
         sb_put_u16le(s, 20) && sb_put_u16le(s, 0) && sb_put_u16le(s, 1) && sb_put_u16le(s, 0) &&
         sb_put_u16le(s, 0x002A) && sb_put_zeros(s, 32) && sb_put_u16le(s, 0x06A1) &&
         sb_put_zeros(s, 14) && sb_put_u16le(s, 1252) && sb_put_u16le(s, 0);
    // A set of type 0 whose 36-byte body is kUnknownSet40 as it stands: four given bytes, the rest
    // zero.
    ok = ok && put_capability(s, 0, 40) && sb_put_bytes(s, kUnknownSet40, sizeof(kUnknownSet40));
    // Pointer
    ok = ok && put_capability(s, 8, 10) && sb_put_u16le(s, 1) && sb_put_u16le(s, 0) &&
         sb_put_u16le(s, 21);
    // Input: scancodes, extended mouse, unicode
    ok = ok && put_capability(s, 13, 88) && sb_put_u16le(s, 0x0015) && sb_put_u16le(s, 0) &&
         sb_put_u32le(s, 0x409) && sb_put_u32le(s, 4) && sb_put_u32le(s, 0) &&
         sb_put_u32le(s, 12) && sb_put_zeros(s, 64);
    // Sound, Font, Glyph Cache, the second unnamed set, Brush, Virtual Channel
    ok = ok && put_capability(s, 12, 8) && sb_put_u16le(s, 1) && sb_put_u16le(s, 0);
    // Six body bytes plus the 4-byte header give the length 10.
    ok = ok && put_capability(s, 14, 10) && sb_put_bytes(s, kFontBody, sizeof(kFontBody));
    ok = ok && put_capability(s, 16, 52) && sb_put_zeros(s, 48);
    ok = ok && put_capability(s, 0, 12) && sb_put_bytes(s, kUnknownSet12, sizeof(kUnknownSet12));
    ok = ok && put_capability(s, 15, 8) && sb_put_u32le(s, 0);
    ok = ok && put_capability(s, 20, 8) && sb_put_u32le(s, 0);
    // Twelve sets that add up to 376 bytes put the end at exactly 402; any size drift makes the
    // build fail here.
    return ok && s->end == kConfirmActiveSize;
}

// Copies a capability body into its record; a set shorter than the record leaves the rest zero.
void keep_capability(_safe_buffer* body, void* record, size_t size) {
    // Zeroing first leaves fields beyond a short body at zero. A 10-byte body in a 16-byte record
    // copies 10 bytes and leaves 6 zero; a 30-byte body copies only 16.
    memset(record, 0, size);
    int32_t n = sb_remaining(body);
    size_t take = static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size;
    memcpy(record, sb_pointer(body), take);
}

// Returns -1 to reject the server's capabilities, which ends negotiation, or 1 otherwise. Unlisted
// types are accepted unread; the caller's child buffer has already moved past their bytes.
int read_capability_set(_rdpc* ctx, uint16_t type, _safe_buffer* body) {
    switch (type) {
        case 1: {
            _ts_general_capabilityset g;
            // Copies sizeof(g) raw bytes into the struct, so _ts_general_capabilityset must match
            // the wire layout. A shorter body fails; a longer one leaves its tail unread.
            if (!sb_get_bytes(body, &g, sizeof(g)))
                return -1;
            // A protocol version other than 0x0200, or any nonzero value in the four other checked
            // fields, rejects the whole Demand Active.
            if (g.protocolVersion != 0x0200 || g.generalCompressionTypes != 0 ||
                g.updateCapabilityFlag != 0 || g.remoteUnshareFlag != 0 ||
                g.generalCompressionLevel != 0)
                return -1;
            ctx->general_caps = g;
            return 1;
        }
        case 2: {
            _ts_bitmap_capabilityset b;
            if (!sb_get_bytes(body, &b, sizeof(b)))
                return -1;
            ctx->bmap_caps = b;
            ctx->final_color_depth = b.preferredBitsPerPixel;
            // The server's desktop size is the session's, whatever the client asked for; the
            // Confirm Active repeats it.
            if (b.desktopWidth != 0 && b.desktopHeight != 0) {
                ctx->desktopWidth = b.desktopWidth;
                ctx->desktopHeight = b.desktopHeight;
            }
            return 1;
        }
        case 3:
            keep_capability(body, &ctx->order_caps, sizeof(ctx->order_caps));
            return 1;
        case 8:
            keep_capability(body, &ctx->pointer_caps, sizeof(ctx->pointer_caps));
            return 1;
        case 13:
            keep_capability(body, &ctx->input_caps, sizeof(ctx->input_caps));
            return 1;
        case 20:
            keep_capability(body, &ctx->vchan_caps, sizeof(ctx->vchan_caps));
            return 1;
        case 18: {  // Bitmap Cache Host Support
            uint8_t version;
            // Only version 1 passes; an empty body fails the read and also gives -1.
            return sb_get_u8(body, &version) && version == 1 ? 1 : -1;
        }
        default:
            return 1;
    }
}

// Advances the finalization sequence one PDU at a time. Each state accepts one PDU type with one
// leading value, so a server that sends them in another order, or repeats one, gets -1.
int on_finalization_pdu(_rdpc* ctx, uint8_t pdu_type2, _safe_buffer* s) {
    uint16_t v;
    switch (ctx->state) {
        case RDPC_STATE_AWAIT_SERVER_SYNCHRONIZE:
            if (pdu_type2 != PDUTYPE2_SYNCHRONIZE || !sb_get_u16le(s, &v) || v != 1)
                return -1;
            ctx->state = RDPC_STATE_AWAIT_COOPERATE;
            return 1;
        case RDPC_STATE_AWAIT_COOPERATE:
            if (pdu_type2 != PDUTYPE2_CONTROL || !sb_get_u16le(s, &v) || v != CTRLACTION_COOPERATE)
                return -1;
            ctx->state = RDPC_STATE_AWAIT_GRANTED_CONTROL;
            return 1;
        case RDPC_STATE_AWAIT_GRANTED_CONTROL:
            if (pdu_type2 != PDUTYPE2_CONTROL || !sb_get_u16le(s, &v) ||
                v != CTRLACTION_GRANTED_CONTROL)
                return -1;
            ctx->state = RDPC_STATE_AWAIT_FONT_MAP;
            return 1;
        case RDPC_STATE_AWAIT_FONT_MAP:
            // The Font Map body is skipped unread; fewer than 8 remaining bytes fail.
            if (pdu_type2 != PDUTYPE2_FONTMAP || !sb_skip(s, 8))
                return -1;
            ctx->state = RDPC_STATE_ACTIVE;
            return 1;
        default:
            return -1;  // out of order, or after the connection is active
    }
}

// Handlers run for update types 0, 1 and 2; other types are ignored. Any non-negative handler
// result becomes 1, so callers see only 1 or a negative code.
int on_update(_rdpc* ctx) {
    uint16_t update_type;
    if (!sb_get_u16le(&ctx->recv, &update_type))
        return -1;
    int r = 1;
    switch (update_type) {
        case 0:
            r = rdpc_bio_process_order_update(ctx);
            break;
        case 1:
            r = rdpc_bio_process_bitmap_update(ctx);
            break;
        case 2:
            r = rdpc_bio_process_palette_update(ctx);
            break;
        default:
            break;
    }
    return r < 0 ? r : 1;
}

// 1 stays 1, 2 and 11 give 2, and 3, 4 and 5 shift up by one (so 4 gives 5). Other codes leave
// disconnect_reason as it was, and the PDU itself never ends the session.
int on_set_error_info(_rdpc* ctx) {
    uint32_t code;
    if (!sb_get_u32le(&ctx->recv, &code))
        return 1;  // too short for the code: ignored
    switch (code) {
        case 1:
            ctx->disconnect_reason = 1;
            break;
        case 2:
        case 11:
            ctx->disconnect_reason = 2;
            break;
        case 3:
        case 4:
        case 5:
            ctx->disconnect_reason = code + 1;
            break;
        default:
            break;
    }
    return 1;
}

// Runs one share PDU whose bytes ctx->recv covers exactly.
int on_share_pdu(_rdpc* ctx) {
    uint16_t total_length = 0, pdu_type = 0;
    // Reads from a copy so ctx->recv still starts at the PDU's header, which
    // rdpc_capabilities_negotiate_server and rdpc_process_data_pdu read again.
    _safe_buffer peek = ctx->recv;
    if (!sb_get_u16le(&peek, &total_length) || !sb_get_u16le(&peek, &pdu_type))
        return -1;
    // Only the low four bits select the case, so 0x0011 is Demand Active and 0x0017 is Data.
    switch (pdu_type & 0x0F) {
        case PDUTYPE_DEMANDACTIVE:
            ctx->state = RDPC_STATE_AWAIT_DEMAND_ACTIVE;  // a reactivation runs the exchange again
            return rdpc_capabilities_negotiate_server(ctx);
        case PDUTYPE_DATA:
            return rdpc_process_data_pdu(ctx);
        case PDUTYPE_SERVER_REDIR_PKT:
            return RDPC_ERR_REDIRECTED;
        default:
            return 1;  // Deactivate All and the rest
    }
}

}  // namespace

// Runs only in RDPC_STATE_SEND_CLIENT_INFO; on success the state moves to awaiting Demand Active.
int rdpc_secure_settings_ex(_rdpc* ctx) {
    if (ctx->state != RDPC_STATE_SEND_CLIENT_INFO)
        return -1;
    // kInfoFlags is used as given. audio_type 2 adds INFO_REMOTECONSOLEAUDIO and try_autologon
    // adds INFO_AUTOLOGON.
    uint32_t flags = kInfoFlags;
    if (ctx->audio_type == 2)
        flags |= INFO_REMOTECONSOLEAUDIO;
    if (ctx->try_autologon)
        flags |= INFO_AUTOLOGON;
    uint8_t info[kClientInfoSize];
    _safe_buffer s;
    sb_init_write(&s, info, sizeof(info));
    bool ok = sb_put_u32le(&s, 0x04090409) && sb_put_u32le(&s, flags);
    for (int i = 0; i < 5; ++i) ok = ok && sb_put_u16le(&s, 510);
    // Each field is copied as a full 512-byte run, so each of these ctx members must hold at least
    // 512 readable bytes.
    ok = ok && sb_put_bytes(&s, ctx->domain, 512) && sb_put_bytes(&s, ctx->username, 512) &&
         sb_put_bytes(&s, ctx->password, 512) && sb_put_bytes(&s, ctx->alternate_shell_path, 512) &&
         sb_put_bytes(&s, ctx->alternate_shell_dir, 512);
    ok = ok && sb_put_u16le(&s, 2) && sb_put_u16le(&s, 64) && sb_put_zeros(&s, 64) &&
         sb_put_u16le(&s, 256) && sb_put_zeros(&s, 256);
    // clientTimeZone: Bias 480; the same transition date (October, 5th Sunday, 02:00) twice
    static const uint8_t kTransition[16] = {0, 0, 10, 0, 0, 0, 5, 0, 2, 0, 0, 0, 0, 0, 0, 0};
    ok = ok && sb_put_u32le(&s, 480) && sb_put_zeros(&s, 64) &&
         sb_put_bytes(&s, kTransition, sizeof(kTransition)) && sb_put_u32le(&s, 0) &&
         sb_put_zeros(&s, 64) && sb_put_bytes(&s, kTransition, sizeof(kTransition)) &&
         sb_put_u32le(&s, 0);
    ok = ok && sb_put_u32le(&s, 0) &&
         sb_put_u32le(&s, static_cast<uint32_t>(ctx->performance_flags)) && sb_put_u16le(&s, 0);
    // Nothing is sent unless the layout adds up to exactly 3086 bytes; otherwise r is -1.
    int r = ok && s.end == kClientInfoSize
                ? rdpc_send_secure_channel_flags(ctx, info, s.end, -1, SEC_INFO_PKT | SEC_ENCRYPT)
                : -1;
    // Both wipes run whether or not the send succeeded. The password therefore leaves ctx after
    // the first attempt, and a retry needs it set again.
    OPENSSL_cleanse(info, sizeof(info));
    OPENSSL_cleanse(ctx->password, sizeof(ctx->password));
    if (r < 0)
        return r;
    ctx->state = RDPC_STATE_AWAIT_DEMAND_ACTIVE;
    return 1;
}

// Decrypts the packet in place, then routes it by security flags. A redirection returns
// RDPC_ERR_REDIRECTED, licensing is accepted only while awaiting Demand Active, and any channel
// other than MCSChannelId goes to the virtual-channel code. What remains is walked as share PDUs.
int rdpc_dispatch_mcs_sdi_packet(_rdpc* ctx) {
    uint16_t channel, sec_flags;
    int r = rdpc_decrypt_secure(ctx, &channel, &sec_flags);
    if (r < 0)
        return r;
    if (sec_flags & SEC_REDIRECTION_PKT)
        return RDPC_ERR_REDIRECTED;
    if (sec_flags & SEC_LICENSE_PKT) {
        if (ctx->state != RDPC_STATE_AWAIT_DEMAND_ACTIVE)
            return -1;
        return rdpc_process_license_pdu(ctx, sec_flags);
    }
    if (channel != ctx->MCSChannelId) {
        rdpc_vchannel_process_packet(ctx, channel);  // channel errors never end the session
        return 1;
    }
    // One packet can carry several share PDUs back to back. The walk runs on a copy and gives each
    // PDU a child buffer of exactly total_length bytes; fewer than 6 trailing bytes are dropped.
    _safe_buffer packet = ctx->recv;
    while (sb_remaining(&packet) >= kShareControlHeaderSize) {
        uint16_t total_length = 0;
        sb_peek_u16le(&packet, &total_length);
        if (total_length == kFlowMarker) {  // flow control: nothing for this client to do
            // Skips 8 bytes or whatever remains, so a truncated flow PDU at the end simply ends
            // the walk.
            sb_skip(&packet,
                    static_cast<uint32_t>(std::min<int32_t>(kFlowPduSize, sb_remaining(&packet))));
            continue;
        }
        // The length counts its own header: anything shorter would never advance the walk.
        if (total_length < kShareControlHeaderSize)
            return -1;
        _safe_buffer pdu;
        // A length past the packet's end fails here and rejects the whole packet.
        if (!sb_get_child(&packet, total_length, &pdu))
            return -1;
        ctx->recv = pdu;
        r = on_share_pdu(ctx);
        if (r < 0)
            return r;
    }
    return 1;
}

// Reads the Demand Active in ctx->recv: length, type, source, share id, descriptor length,
// capabilities length, 4-byte descriptor, set count and pad. The count alone drives the set loop.
int rdpc_capabilities_negotiate_server(_rdpc* ctx) {
    if (ctx->state != RDPC_STATE_AWAIT_DEMAND_ACTIVE)
        return -1;
    _safe_buffer* s = &ctx->recv;
    uint16_t total_length, pdu_type, source, len_source, len_caps, count, pad;
    uint32_t share_id;
    uint8_t descriptor[4];
    if (!sb_get_u16le(s, &total_length) || !sb_get_u16le(s, &pdu_type) ||
        !sb_get_u16le(s, &source) || !sb_get_u32le(s, &share_id) || !sb_get_u16le(s, &len_source) ||
        !sb_get_u16le(s, &len_caps) || !sb_get_bytes(s, descriptor, sizeof(descriptor)) ||
        !sb_get_u16le(s, &count) || !sb_get_u16le(s, &pad))
        return -1;
    // 0x0011 is 0x0010 | PDUTYPE_DEMANDACTIVE. The 4-byte memcmp includes the string's terminating
    // zero, so the descriptor must be "RDP" followed by a zero byte.
    if (pdu_type != 0x0011 || len_source != 4 || memcmp(descriptor, "RDP", 4) != 0)
        return -1;
    // This is stored before the sets are read, so a Demand Active rejected later still leaves its
    // share id in ctx.
    ctx->serverShareId = share_id;
    for (int i = 0; i < count; ++i) {
        uint16_t type, length;
        // A set's length counts its 4-byte header, so 28 gives a 24-byte body. Below 4, length -
        // 4u would wrap to a huge value, so such a set is rejected.
        if (!sb_get_u16le(s, &type) || !sb_get_u16le(s, &length) || length < 4)
            return -1;
        _safe_buffer body;
        if (!sb_get_child(s, length - 4u, &body))
            return -1;  // a set that runs past the PDU
        int r = read_capability_set(ctx, type, &body);
        if (r < 0)
            return r;
    }
    // Success moves straight on to the Confirm Active, so one Demand Active produces the whole
    // client reply.
    ctx->state = RDPC_STATE_SEND_CONFIRM_ACTIVE;
    return rdpc_capabilities_negotiate_client(ctx);
}

int rdpc_capabilities_negotiate_client(_rdpc* ctx) {
    if (ctx->state != RDPC_STATE_SEND_CONFIRM_ACTIVE)
        return -1;
    uint8_t pdu[kConfirmActiveSize];
    _safe_buffer s;
    sb_init_write(&s, pdu, sizeof(pdu));
    if (!put_confirm_active(ctx, &s))
        return -1;
    // Unlike the later PDUs, the Confirm Active sets both SEC_RESET_SEQNO and SEC_IGNORE_SEQNO
    // alongside encryption.
    int r = rdpc_send_secure_channel_flags(ctx, pdu, s.end, -1,
                                           SEC_ENCRYPT | SEC_RESET_SEQNO | SEC_IGNORE_SEQNO);
    if (r < 0)
        return r;
    // The state names the step in progress. A failed send leaves it there and returns the error.
    ctx->state = RDPC_STATE_SEND_FINALIZATION;
    r = send_client_finalization(ctx);
    if (r < 0)
        return r;
    ctx->state = RDPC_STATE_AWAIT_SERVER_SYNCHRONIZE;
    return 1;
}

// Decodes one Data PDU and runs its handler. Every path after the header read puts ctx->recv back
// at the PDU's start, including on success, so the caller's view is unchanged.
int rdpc_process_data_pdu(_rdpc* ctx) {
    const _safe_buffer saved = ctx->recv;
    ShareDataHeader h;
    int r = 1;
    if (!read_share_data_header(&ctx->recv, &h)) {
        ctx->recv = saved;
        return -1;
    }
    if (h.compressed_type & PACKET_COMPRESSED) {
        uint8_t* data = sb_pointer(&ctx->recv);
        // Both lengths include the 18-byte header, so 100 and 300 mean 82 compressed bytes that
        // decompress to 282. Only the 64K type is accepted, and lengths below 18 or data past the
        // buffer are rejected.
        if ((h.compressed_type & PACKET_COMPR_TYPE_MASK) != PACKET_COMPR_TYPE_64K ||
            h.compressed_length < kShareDataHeaderSize ||
            h.uncompressed_length < kShareDataHeaderSize ||
            h.compressed_length - kShareDataHeaderSize > sb_remaining(&ctx->recv)) {
            ctx->recv = saved;
            return -1;
        }
        const uint8_t* out = nullptr;
        int expected = h.uncompressed_length - kShareDataHeaderSize;
        r = mppc_decompress(&ctx->decomp,
                            {data, static_cast<size_t>(h.compressed_length - kShareDataHeaderSize)},
                            expected, (h.compressed_type >> 6) | MPPC_FLAG_COMPRESSED, &out);
        if (r < 0) {
            ctx->recv = saved;
            return r;
        }
        // The handlers parse the output where it is, in the history.
        sb_init_read(&ctx->recv, const_cast<uint8_t*>(out), expected);
    } else if (h.compressed_type & PACKET_FLUSHED) {
        mppc_init(&ctx->decomp);  // a flush resets the history, compressed or not
    }
    switch (h.pdu_type2) {
        case PDUTYPE2_UPDATE:
            r = on_update(ctx);
            break;
        case PDUTYPE2_CONTROL:
        case PDUTYPE2_SYNCHRONIZE:
        case PDUTYPE2_FONTMAP:
            r = on_finalization_pdu(ctx, h.pdu_type2, &ctx->recv);
            break;
        case PDUTYPE2_SHUTDOWN_DENIED:
            // A Shutdown Denied ends the session with RDPC_ERR_SERVER_ENDED.
            r = RDPC_ERR_SERVER_ENDED;
            break;
        case PDUTYPE2_SET_ERROR_INFO:
            r = on_set_error_info(ctx);
            break;
        default:
            r = 1;
            break;
    }
    ctx->recv = saved;
    return r;
}

int rdpc_send_input_event(_rdpc* ctx, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c) {
    if (ctx->state != RDPC_STATE_ACTIVE || ctx->failed)
        return -1;  // input only on a finished connection whose core has not failed
    uint8_t body[16];
    _safe_buffer s;
    sb_init_write(&s, body, sizeof(body));
    // The 16-byte body is a 16-bit 1, six zero bytes, then message_type, a, b and c, each 16-bit
    // little-endian.
    if (!sb_put_u16le(&s, 1) || !sb_put_u16le(&s, 0) || !sb_put_u32le(&s, 0) ||
        !sb_put_u16le(&s, message_type) || !sb_put_u16le(&s, a) || !sb_put_u16le(&s, b) ||
        !sb_put_u16le(&s, c))
        return -1;
    return send_data_pdu(ctx, PDUTYPE2_INPUT, body, sizeof(body), SEC_ENCRYPT);
}
