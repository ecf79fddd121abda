#include "rdp/RDPClip.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr int kClipHeaderSize = 8;
constexpr int32_t kInitialBufferSize = 2048;

// CB_USE_LONG_FORMAT_NAMES | CB_STREAM_FILECLIP_ENABLED | CB_FILECLIP_NO_FILE_PATHS
constexpr uint32_t kClientGeneralFlags = 0x0000000E;

int send_pdu(_rdpclip_ctx* clip, uint16_t type, uint16_t flags, const uint8_t* body,
             uint32_t length) {
    uint8_t header[kClipHeaderSize];
    _safe_buffer h;
    sb_init_write(&h, header, sizeof(header));
    sb_put_u16le(&h, type);
    sb_put_u16le(&h, flags);
    sb_put_u32le(&h, length);
    return rdpc_vchannel_send(clip->rdpc, clip->slot, {header, kClipHeaderSize},
                              {body, static_cast<int>(length)});
}

void on_format_data_response(_rdpclip_ctx* clip, uint16_t flags, _safe_buffer* body) {
    const int32_t length = sb_remaining(body);
    if (flags != CB_RESPONSE_OK || length == 0 || length % 2 != 0)
        return;
    uint8_t* units = sb_get_ptr(body, static_cast<uint32_t>(length));
    // The text follows an 8-byte header in the message, which may leave it on an odd address;
    // move it back one byte (over the header, already read) so it can be read as UTF-16 units.
    if (reinterpret_cast<uintptr_t>(units) % alignof(uint16_t) != 0) {
        memmove(units - 1, units, static_cast<size_t>(length));
        --units;
    }
    const _rdpc* ctx = clip->rdpc;
    ctx->piodrv->clip_settext(ctx->piodrv_ctx, reinterpret_cast<const uint16_t*>(units),
                              length / 2);
}

// One PDU of a whole message; negative ends the walk.
int on_pdu(_rdpclip_ctx* clip, uint16_t type, uint16_t flags, _safe_buffer* body) {
    switch (type) {
        case CB_MONITOR_READY: {
            if (flags != 0 || sb_remaining(body) != 0)
                return 1;
            int r = rdpclip_send_client_caps(clip);
            return r < 0 ? r : rdpclip_send_format_list(clip);
        }
        case CB_FORMAT_LIST:
            return rdpclip_process_format_list(clip, body);
        case CB_FORMAT_DATA_REQUEST:
            // Nothing of the device's is ever offered; a request is answered at once, so that a
            // paste on the remote computer does not wait for data that never comes.
            return send_pdu(clip, CB_FORMAT_DATA_RESPONSE, CB_RESPONSE_FAIL, nullptr, 0);
        case CB_FORMAT_DATA_RESPONSE:
            on_format_data_response(clip, flags, body);
            return 1;
        case CB_TEMP_DIRECTORY:
            return -1;
        default:
            // The server's capabilities change nothing here (only unicode text is ever asked
            // for); Format List Responses and the rest need no answer.
            return 1;
    }
}

}  // namespace

int rdpclip_open(_rdpc* ctx, int slot, void** drv_ctx) {
    auto* clip = new (std::nothrow) _rdpclip_ctx{};
    if (clip == nullptr)
        return 0;
    if (!rdpc_reassembly_init(&clip->in, kInitialBufferSize)) {
        delete clip;
        return 0;
    }
    clip->slot = slot;
    clip->rdpc = ctx;
    *drv_ctx = clip;
    return 1;
}

void rdpclip_close(void* drv_ctx) {
    auto* clip = static_cast<_rdpclip_ctx*>(drv_ctx);
    rdpc_reassembly_free(&clip->in);
    delete clip;
}

int rdpclip_consume_data(void* drv_ctx, const uint8_t* chunk_header, const uint8_t* data,
                         int length) {
    auto* clip = static_cast<_rdpclip_ctx*>(drv_ctx);
    int r = rdpc_vchannel_reassemble_packet(&clip->in, chunk_header, data, length);
    if (r <= 0)
        return r < 0 ? r : 1;
    _safe_buffer message = clip->in.buffer;
    while (sb_remaining(&message) >= 5) {
        uint16_t type = 0, flags = 0;
        uint32_t data_len = 0;
        _safe_buffer body;
        if (!sb_get_u16le(&message, &type) || !sb_get_u16le(&message, &flags) ||
            !sb_get_u32le(&message, &data_len) || !sb_get_child(&message, data_len, &body))
            return -1;
        r = on_pdu(clip, type, flags, &body);
        if (r < 0)
            return r;
    }
    return 1;
}

int rdpclip_send_client_caps(_rdpclip_ctx* clip) {
    uint8_t body[16];
    _safe_buffer s;
    sb_init_write(&s, body, sizeof(body));
    sb_put_u16le(&s, 1);  // cCapabilitiesSets
    sb_put_u16le(&s, 0);
    sb_put_u16le(&s, 1);  // CB_CAPSTYPE_GENERAL
    sb_put_u16le(&s, 12);
    sb_put_u32le(&s, 2);  // CB_CAPS_VERSION_2
    sb_put_u32le(&s, kClientGeneralFlags);
    return send_pdu(clip, CB_CLIP_CAPS, 0, body, sizeof(body));
}

int rdpclip_send_format_list(_rdpclip_ctx* clip) {
    return send_pdu(clip, CB_FORMAT_LIST, 0, nullptr, 0);
}

int rdpclip_process_format_list(_rdpclip_ctx* clip, _safe_buffer* body) {
    _safe_buffer list = *body;
    bool fits = true;
    while (fits && sb_remaining(&list) > 0) {
        uint32_t format_id = 0;
        if (!sb_get_u32le(&list, &format_id)) {
            fits = false;
            break;
        }
        if (format_id == 0)
            break;
        uint16_t unit = 1;
        while (unit != 0 && (fits = sb_get_u16le(&list, &unit))) {
        }
    }
    int r = send_pdu(clip, CB_FORMAT_LIST_RESPONSE, fits ? CB_RESPONSE_OK : CB_RESPONSE_FAIL,
                     nullptr, 0);
    if (!fits)
        return -1;
    if (r < 0)
        return r;
    const _rdpc* ctx = clip->rdpc;
    ctx->piodrv->clip_available(ctx->piodrv_ctx, clip);
    return 1;
}

int rdpclip_get_unicode_data(void* clip_ctx) {
    auto* clip = static_cast<_rdpclip_ctx*>(clip_ctx);
    uint8_t body[4];
    _safe_buffer s;
    sb_init_write(&s, body, sizeof(body));
    sb_put_u32le(&s, kClipFormatUnicodeText);
    return send_pdu(clip, CB_FORMAT_DATA_REQUEST, 0, body, sizeof(body));
}
