// The four static virtual channel slots of the connection context: registration before the
// connection request, opening when a join is confirmed, routing of incoming chunks, reassembly of
// chunked channel messages, sending, closing.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"
#include "rdp/RDPSecurity.h"

// CHANNEL_PDU_HEADER flags and the channel option that asks for them to be shown to the server.
enum : uint32_t {
    CHANNEL_FLAG_FIRST = 0x01,
    CHANNEL_FLAG_LAST = 0x02,
    CHANNEL_FLAG_SHOW_PROTOCOL = 0x10,
    CHANNEL_PACKET_COMPRESSED = 0x00200000,
    CHANNEL_OPTION_SHOW_PROTOCOL = 0x00200000,
};

constexpr int kRdpcChannelHeaderSize = 8;
// A reassembled channel message never grows past this.
constexpr int32_t kRdpcChannelMessageCap = 0x100000;
// Every message goes out as one chunk; its data stays below this size.
constexpr int kRdpcChannelChunkLimit = 1600;

// One channel message being put together from its chunks.
struct _rdpc_reassembly {
    _safe_buffer buffer;  // growable; a whole message lies from 0 to end
    int32_t discarding;   // non-zero after a refused message: its later chunks are dropped
};

// Puts the driver into the first free slot (registered); -1 when all four are taken.
int rdpc_vchannel_register_for_open(_rdpc* ctx, const _rdpc_vchannel_driver* driver);

// Stores the channel id and opens the driver; positive: the slot is open; otherwise the slot is
// freed and -1 (or the driver's negative result) is returned.
int rdpc_vchannel_open(_rdpc* ctx, int slot, uint16_t channel_id);

bool rdpc_vchannel_is_open(const _rdpc* ctx, int slot);

// Closes the driver with its context; the slot becomes free.
void rdpc_vchannel_close(_rdpc* ctx, int slot);

// One incoming MCS PDU on a channel other than the I/O channel; ctx->recv stands at the chunk
// header. The caller ignores the result: channel errors never end the session.
int rdpc_vchannel_process_packet(_rdpc* ctx, uint16_t channel_id);

// Sends one whole channel message, the three runs of bytes together, as a single chunk on the
// slot's channel. -1 when the slot is not open, the context has failed, or the message (without
// its chunk header) reaches kRdpcChannelChunkLimit bytes.
int rdpc_vchannel_send(_rdpc* ctx, int slot, rdpc_bytes a, rdpc_bytes b = {}, rdpc_bytes c = {});

// Prepares an empty reassembly buffer of `initial` bytes; false when the allocation fails.
bool rdpc_reassembly_init(_rdpc_reassembly* r, int32_t initial);
void rdpc_reassembly_free(_rdpc_reassembly* r);

// Adds one chunk. 1: a whole message is in r->buffer (position 0); 0: more chunks are needed;
// -1: the message was refused (it would pass kRdpcChannelMessageCap, or memory ran out) and is
// dropped together with its remaining chunks.
int rdpc_vchannel_reassemble_packet(_rdpc_reassembly* r, const uint8_t* chunk_header,
                                    const uint8_t* data, int length);
