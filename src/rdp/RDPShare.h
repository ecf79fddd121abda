// The share layer (MS-RDPBCGR slow path): Client Info, Demand Active / Confirm Active,
// finalization, and the dispatch of incoming share PDUs.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"

// State 12: sends the Client Info PDU and wipes the password; state 13.
int rdpc_secure_settings_ex(_rdpc* ctx);
// One MCS Send-Data-Indication in states 13 and 15-20.
int rdpc_dispatch_mcs_sdi_packet(_rdpc* ctx);
// Parses a Demand Active at ctx->recv (state 13), then sends the Confirm Active.
int rdpc_capabilities_negotiate_server(_rdpc* ctx);
// State 14: sends the Confirm Active and the client's finalization PDUs; state 16.
int rdpc_capabilities_negotiate_client(_rdpc* ctx);
// One data PDU (share control header already read; ctx->recv at the share data header).
int rdpc_process_data_pdu(_rdpc* ctx);
// One slow-path input event (messageType and its three u16 fields) in its own Input PDU; refused
// unless the connection is active and the core has not failed.
int rdpc_send_input_event(_rdpc* ctx, uint16_t message_type, uint16_t a, uint16_t b, uint16_t c);
