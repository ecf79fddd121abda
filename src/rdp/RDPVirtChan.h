// The four static virtual channel slots of the connection context: registration before the
// connection request, opening when a join is confirmed, routing of incoming chunks, closing.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"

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
