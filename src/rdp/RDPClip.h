// The clipboard channel "cliprdr" (MS-RDPECLIP): brings the text that the remote computer puts on
// its clipboard to the device. Nothing goes the other way: the client announces no formats and
// refuses every data request.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"
#include "rdp/RDPVirtChan.h"

// CLIPRDR_HEADER message types and flags.
enum : uint16_t {
    CB_MONITOR_READY = 1,
    CB_FORMAT_LIST = 2,
    CB_FORMAT_LIST_RESPONSE = 3,
    CB_FORMAT_DATA_REQUEST = 4,
    CB_FORMAT_DATA_RESPONSE = 5,
    CB_TEMP_DIRECTORY = 6,
    CB_CLIP_CAPS = 7,
};
enum : uint16_t { CB_RESPONSE_OK = 1, CB_RESPONSE_FAIL = 2 };
constexpr uint32_t kClipFormatUnicodeText = 13;

struct _rdpclip_ctx {
    _rdpc_reassembly in;  // 2,048 bytes to start with
    int slot;
    _rdpc* rdpc;
};

// Channel driver callbacks (rdpclip_drv).
int rdpclip_open(_rdpc* ctx, int slot, void** drv_ctx);
int rdpclip_consume_data(void* drv_ctx, const uint8_t* chunk_header, const uint8_t* data,
                         int length);
void rdpclip_close(void* drv_ctx);

// Client Clipboard Capabilities: one general set, version 2, long format names.
int rdpclip_send_client_caps(_rdpclip_ctx* clip);
// The client's Format List: empty, since the device's clipboard is never offered.
int rdpclip_send_format_list(_rdpclip_ctx* clip);
// A server Format List in `body`: checked entry by entry, answered, and the bridge told that text
// can be asked for (clip_available). -1 (after a failure response) when an entry runs past the end.
int rdpclip_process_format_list(_rdpclip_ctx* clip, _safe_buffer* body);
// Asks the server for its clipboard as unicode text; the answer reaches clip_settext. Called by
// the bridge from its clip_available callback, with the context that callback got.
int rdpclip_get_unicode_data(void* clip_ctx);
