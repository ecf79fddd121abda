// The RDP core's entry points: plain functions over one `_rdpc` context (RDPContext.h). No threads,
// no timers, never blocks; everything outside goes through the context's `_rdpc_io_driver`.
// Return convention: negative failure, 1 done, 0 need more bytes.
//
// RDPCore, RDPSecurity, RDPShare and RDPVirtChan call one another, because the protocol's layers
// run both ways: this file drives the connection sequence and MCS, and hands received data up to
// the share; security frames what it sends in MCS (buff_zero_and_push_mcspdu_sndrq) and, once the
// keys are exchanged, starts the share's settings exchange (rdpc_secure_settings_ex); the share
// decrypts and sends through security and passes channel data to the virtual channels, which send
// through security again.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"

// Negative results of the core (a driver's negative `send` result is passed on unchanged).
enum : int {
    RDPC_ERR_PROTOCOL = -1,  // malformed, unexpected or refused PDU
    RDPC_ERR_UNSUPPORTED_SECURITY =
        -2,                       // the server chose an encryption method we cannot do (FIPS)
    RDPC_ERR_NOT_ENCRYPTED = -3,  // a PDU that must be encrypted came in the clear
    RDPC_ERR_SERVER_ENDED = -4,   // the server ended the session on purpose (ultimatum, shutdown
                                  // denied); disconnect_reason holds its reason when it gave one
    RDPC_ERR_REDIRECTED = -5,     // the server sends the client to another server
    RDPC_ERR_NEGOTIATION_FAILED = -6,   // the server refused standard RDP security in its
                                        // Connection Confirm; negotiation_failure holds its code
    RDPC_ERR_NO_ENCRYPTION = -7,        // the server's security data offers no encryption
    RDPC_ERR_UNUSABLE_SERVER_KEY = -8,  // the server's key is too weak or no RSA key at all
};

// Zero-fills the context and sets the defaults (state 21, 800x600, performance flags 8).
void rdpc_init(_rdpc* ctx);

// Feeds whole transport packets. Call first with length 0 (sends the Connection Request); then
// with exactly *expected_len bytes each time. Returns 1 consumed, 0 not consumed (offer them again
// once *expected_len bytes are present), negative on failure (stop feeding the context).
// The bytes are decrypted in place.
int rdpc_consume_bytes(_rdpc* ctx, uint8_t* bytes, int length, int* expected_len);

// Processes the one complete TPKT packet that ctx->recv covers, by state.
int rdpc_process_packet(_rdpc* ctx);

// Closes every open channel, wipes the password and the keys. Called by the owner on destruction.
void rdpc_close(_rdpc* ctx);

// Input, one event per PDU. Refused (negative) unless the connection is active (state 20).
int rdpc_send_key(_rdpc* ctx, uint16_t keyboard_flags, uint16_t key_code);
int rdpc_send_key_unicode(_rdpc* ctx, uint16_t unicode_code);
int rdpc_send_pointer(_rdpc* ctx, uint16_t pointer_flags, uint16_t x, uint16_t y);

// Resets the send cursor and writes the header of an MCS Send-Data-Request carrying `length`
// bytes of user data on `channel`; the cursor is left after the header (14 or 15 bytes).
bool buff_zero_and_push_mcspdu_sndrq(_safe_buffer* send, uint16_t initiator, uint16_t channel,
                                     uint16_t length);

// The device-redirection channel, announced when sound plays on the device; does nothing.
extern const _rdpc_vchannel_driver null_rdpdr_drv;

// Turns a change of the pointer's button mask (bit 0 left, bit 2 right, bit 3 wheel up, bit 4
// wheel down; bit 1 is not sent) into mouse PDUs: one per changed button, one per wheel step, and
// a move when nothing else was sent. Returns 1 or the first negative send result.
int rdpc_send_pointer_buttons(_rdpc* ctx, uint8_t old_mask, uint8_t new_mask, uint16_t x,
                              uint16_t y);
