// The connection sequence up to standard RDP security: TPKT framing, X.224, MCS Connect-Initial
// with its GCC client data blocks, the Connect-Response, Erect Domain, Attach User and the channel
// joins, and the dispatcher over the connection state.
#include "rdp/RDPCore.h"

#include <cstring>

#include <openssl/crypto.h>

#include "rdp/BerReader.h"
#include "rdp/RDPCerts.h"
#include "rdp/RDPSecurity.h"
#include "rdp/RDPShare.h"
#include "rdp/RDPStaticChannels.h"
#include "rdp/RDPVirtChan.h"

namespace {

enum : int { TPKT_NOT_STARTED = 0, TPKT_AWAIT_HEADER = 1, TPKT_AWAIT_BODY = 2 };

constexpr int kTpktHeaderSize = 4;
constexpr uint32_t kMinTpktLength = 7;  // TPKT header and the shortest X.224 data header

// TPKT version 3, length 19; X.224 CR (length indicator 14, credit 0, references 0, class 0);
// then the RDP Negotiation Request: type 1, flags 0, length 8, requestedProtocols 0 (standard RDP
// security only).
const uint8_t kConnectionRequest[19] = {0x03, 0x00, 0x00, 0x13, 0x0E, 0xE0, 0x00, 0x00, 0x00, 0x00,
                                        0x00, 0x01, 0x00, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00};

// TPKT, X.224 data, Connect-Initial (BER length 416), domain selectors, upward flag, target,
// minimum and maximum domain parameters, the userData octet string (length 319) and the GCC
// Conference Create Request up to the PER length (296) of the client data blocks.
const uint8_t kConnectInitialHeader[132] = {
    0x03, 0x00, 0x01, 0xAC, 0x02, 0xF0, 0x80, 0x7F, 0x65, 0x82, 0x01, 0xA0, 0x04, 0x01, 0x01,
    0x04, 0x01, 0x01, 0x01, 0x01, 0xFF, 0x30, 0x19, 0x02, 0x01, 0x22, 0x02, 0x01, 0x02, 0x02,
    0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x02, 0xFF, 0xFF,
    0x02, 0x01, 0x02, 0x30, 0x19, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x02,
    0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x02, 0x04, 0x20, 0x02, 0x01, 0x02,
    0x30, 0x1C, 0x02, 0x02, 0xFF, 0xFF, 0x02, 0x02, 0xFC, 0x17, 0x02, 0x02, 0xFF, 0xFF, 0x02,
    0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x01, 0x02, 0x02, 0xFF, 0xFF, 0x02, 0x01, 0x02,
    0x04, 0x82, 0x01, 0x3F, 0x00, 0x05, 0x00, 0x14, 0x7C, 0x00, 0x01, 0x81, 0x36, 0x00, 0x08,
    0x00, 0x10, 0x00, 0x01, 0xC0, 0x00, 0x44, 0x75, 0x63, 0x61, 0x81, 0x28};
constexpr int kConnectInitialSize = 428;

const uint8_t kErectDomain[12] = {0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0,
                                  0x80, 0x04, 0x01, 0x00, 0x01, 0x00};
const uint8_t kAttachUser[8] = {0x03, 0x00, 0x00, 0x08, 0x02, 0xF0, 0x80, 0x28};
const uint8_t kChannelJoinRequest[8] = {0x03, 0x00, 0x00, 0x0C, 0x02, 0xF0, 0x80, 0x38};

// What the GCC Conference Create Response holds between its two PER lengths: nodeID, tag, result,
// the user data set count and choice, and the H.221 non-standard key "McDn".
constexpr uint32_t kConferenceCreateResponseSize = 9 + 4;
constexpr uint32_t kT124ObjectIdentifierSize = 7;
constexpr uint16_t kMcsUserIdBase = 1001;

enum : uint8_t {
    MCS_DISCONNECT_PROVIDER_ULTIMATUM = 0x20,
    MCS_ATTACH_USER_CONFIRM = 0x2E,
    MCS_CHANNEL_JOIN_CONFIRM = 0x3E,
    MCS_SEND_DATA_INDICATION = 0x68,
};

// The RDP Negotiation Response or Failure that may end the Connection Confirm.
enum : uint8_t {
    TYPE_RDP_NEG_RSP = 0x02,
    TYPE_RDP_NEG_FAILURE = 0x03,
};
constexpr uint32_t PROTOCOL_RDP = 0;  // standard RDP security

enum : uint32_t {
    ENCRYPTION_METHOD_40BIT = 0x01,
    ENCRYPTION_METHOD_128BIT = 0x02,
    ENCRYPTION_METHOD_56BIT = 0x08,
};

int send_pdu(_rdpc* ctx) {
    return ctx->piodrv->send(ctx->piodrv_ctx, ctx->send.buff, ctx->send.end);
}

int send_bytes(_rdpc* ctx, const uint8_t* bytes, int n) {
    sb_reset(&ctx->send);
    if (!sb_put_bytes(&ctx->send, bytes, static_cast<uint32_t>(n)))
        return -1;
    return send_pdu(ctx);
}

// The client data blocks behind the GCC header: core, security, cluster and network data.
bool put_client_data_blocks(_rdpc* ctx, _safe_buffer* s) {
    bool ok = sb_put_u16le(s, 0xC001) && sb_put_u16le(s, 216) && sb_put_u32le(s, 0x00080004) &&
              sb_put_u16le(s, static_cast<uint16_t>(ctx->desktopWidth)) &&
              sb_put_u16le(s, static_cast<uint16_t>(ctx->desktopHeight)) &&
              sb_put_u16le(s, 0xCA01) && sb_put_u16le(s, 0xAA03) && sb_put_u32le(s, 0x409) &&
              sb_put_u32le(s, 3790) && sb_put_bytes(s, ctx->client_name, 32) &&
              sb_put_u32le(s, 4) && sb_put_u32le(s, 0) && sb_put_u32le(s, 12) &&
              sb_put_zeros(s, 64) && sb_put_u16le(s, 0xCA01) && sb_put_u16le(s, 1) &&
              sb_put_u32le(s, 0) &&
              sb_put_u16le(s, static_cast<uint16_t>(ctx->requested_color_depth)) &&
              sb_put_u16le(s, 7) && sb_put_u16le(s, 1) && sb_put_zeros(s, 64) && sb_put_u8(s, 0) &&
              sb_put_u8(s, 0) && sb_put_u32le(s, 0);
    ok = ok && sb_put_u16le(s, 0xC002) && sb_put_u16le(s, 12) && sb_put_u32le(s, 0) &&
         sb_put_u32le(s, 0x0000000A);
    ok = ok && sb_put_u16le(s, 0xC004) && sb_put_u16le(s, 12) &&
         sb_put_u32le(s, ctx->console_session ? 2 : 0) && sb_put_u32le(s, 0);
    ok = ok && sb_put_u16le(s, 0xC003) && sb_put_u16le(s, 56) && sb_put_u32le(s, 4);
    for (const _rdpc_vchannel& ch : ctx->vchannel) {
        uint8_t name[8] = {};
        uint32_t options = 0;
        if (ch.state != RDPC_VCHANNEL_FREE) {
            memcpy(name, ch.pdriver->name, strnlen(ch.pdriver->name, sizeof(name)));
            options = ch.pdriver->options;
        }
        ok = ok && sb_put_bytes(s, name, sizeof(name)) && sb_put_u32le(s, options);
    }
    return ok;
}

int send_connect_initial(_rdpc* ctx) {
    _safe_buffer* s = &ctx->send;
    sb_reset(s);
    if (!sb_put_bytes(s, kConnectInitialHeader, sizeof(kConnectInitialHeader)) ||
        !put_client_data_blocks(ctx, s) || s->end != kConnectInitialSize)
        return -1;
    return send_pdu(ctx);
}

int send_channel_join(_rdpc* ctx, uint16_t channel_id) {
    _safe_buffer* s = &ctx->send;
    sb_reset(s);
    if (!sb_put_bytes(s, kChannelJoinRequest, sizeof(kChannelJoinRequest)) ||
        !sb_put_u16be(s, static_cast<uint16_t>(ctx->UserChannelId - kMcsUserIdBase)) ||
        !sb_put_u16be(s, channel_id))
        return -1;
    return send_pdu(ctx);
}

bool is_supported_encryption_method(uint32_t method) {
    return method == ENCRYPTION_METHOD_40BIT || method == ENCRYPTION_METHOD_56BIT ||
           method == ENCRYPTION_METHOD_128BIT;
}

int read_server_security_data(_rdpc* ctx, _safe_buffer* block) {
    uint32_t method, level, random_len, cert_len;
    if (!sb_get_u32le(block, &method) || !sb_get_u32le(block, &level))
        return -1;
    // A server that offers no encryption is refused; it need not send the lengths that follow.
    if (method == 0 || level == 0)
        return RDPC_ERR_NO_ENCRYPTION;
    if (!sb_get_u32le(block, &random_len) || !sb_get_u32le(block, &cert_len))
        return -1;
    if (!is_supported_encryption_method(method))
        return RDPC_ERR_UNSUPPORTED_SECURITY;  // FIPS: keys derived the other way would be wrong
    if (random_len != sizeof(ctx->serverRandom) ||
        !sb_get_bytes(block, ctx->serverRandom, sizeof(ctx->serverRandom)))
        return -1;
    ctx->encryptionMethod = method;
    ctx->encryptionLevel = level;
    return parse_server_rsa_certificate(block, ctx->serverRsaPublicKeyModulus,
                                        sizeof(ctx->serverRsaPublicKeyModulus),
                                        &ctx->serverRsaPublicKey);
}

int read_server_network_data(_rdpc* ctx, _safe_buffer* block, uint16_t block_len) {
    uint16_t io_channel, count;
    if (!sb_get_u16le(block, &io_channel) || !sb_get_u16le(block, &count))
        return -1;
    if (block_len != 8 + 4 * ((count + 1) / 2))
        return -1;
    for (int i = 0; i < count; ++i) {
        uint16_t id;
        if (!sb_get_u16le(block, &id))
            return -1;
        if (i < kRdpcVChannelSlots && ctx->vchannel[i].state == RDPC_VCHANNEL_REGISTERED)
            ctx->vchannel[i].channel_id = id;
    }
    ctx->MCSChannelId = io_channel;
    return 1;
}

// A PER length: one byte below 0x80, else 15 bits in two bytes.
bool per_get_length(_safe_buffer* s, uint32_t* length) {
    uint8_t first, second;
    if (!sb_get_u8(s, &first))
        return false;
    if (!(first & 0x80)) {
        *length = first;
        return true;
    }
    if (!sb_get_u8(s, &second))
        return false;
    *length = (static_cast<uint32_t>(first & 0x7F) << 8) | second;
    return true;
}

// The MCS Connect-Response (T.125, BER) around the GCC Conference Create Response (T.124, PER),
// whose user data are the server data blocks: yields them as a child cursor. The lengths are
// read as they come, in short or long form (xrdp sends two-byte BER lengths, FreeRDP one-byte
// ones). The result must be rt-successful; the called connect id, the domain parameters and the
// fixed fields of the conference response are skipped. The PER length of the conference's
// ConnectPDU is read for its size only: servers write 0x2A there whatever follows.
bool read_connect_response_header(_safe_buffer* s, _safe_buffer* blocks) {
    uint8_t tag_class, tag_number, result;
    uint32_t length;
    _safe_buffer response, field, user_data;
    return sb_skip(s, 7) && sb_get_u8(s, &tag_class) && tag_class == 0x7F &&
           sb_get_u8(s, &tag_number) && tag_number == 0x66 && ber_get_length(s, &length) &&
           sb_get_child(s, length, &response) && ber_get_element(&response, 0x0A, &field) &&
           sb_get_u8(&field, &result) && result == 0 && ber_get_element(&response, 0x02, &field) &&
           ber_get_element(&response, 0x30, &field) &&
           ber_get_element(&response, 0x04, &user_data) &&
           sb_skip(&user_data, kT124ObjectIdentifierSize) && per_get_length(&user_data, &length) &&
           sb_skip(&user_data, kConferenceCreateResponseSize) &&
           per_get_length(&user_data, &length) && sb_get_child(&user_data, length, blocks);
}

int read_connect_response(_rdpc* ctx) {
    _safe_buffer blocks;
    if (!read_connect_response_header(&ctx->recv, &blocks))
        return -1;
    _safe_buffer* s = &blocks;
    while (sb_remaining(s) >= 4) {
        _safe_buffer copy = *s;
        uint16_t type = 0, length = 0;
        sb_get_u16le(&copy, &type);
        sb_get_u16le(&copy, &length);
        // The length counts its own 4-byte header: anything shorter cannot be a block, and the
        // walk would never advance.
        if (length < 4)
            return -1;
        uint32_t available = static_cast<uint32_t>(sb_remaining(s));
        uint32_t block_len = length < available ? length : available;  // clipped to the end
        _safe_buffer block;
        sb_get_child(s, block_len, &block);
        sb_skip(&block, 4);
        int r = 1;
        switch (type) {
            case 0x0C01:  // server core data
                break;
            case 0x0C02:
                r = read_server_security_data(ctx, &block);
                break;
            case 0x0C03:
                r = read_server_network_data(ctx, &block, length);
                break;
            default:
                return -1;
        }
        if (r < 0)
            return r;
    }
    return 1;
}

// Channel Join Confirm: result 0 and the initiator naming our user channel; yields the channel.
int read_channel_join_confirm(_rdpc* ctx, uint16_t* channel_id) {
    _safe_buffer* s = &ctx->recv;
    uint8_t type, result;
    uint16_t initiator, requested, channel;
    if (!sb_skip(s, 7) || !sb_get_u8(s, &type) || !sb_get_u8(s, &result) ||
        !sb_get_u16be(s, &initiator) || !sb_get_u16be(s, &requested) || !sb_get_u16be(s, &channel))
        return -1;
    if (type != MCS_CHANNEL_JOIN_CONFIRM || result != 0 ||
        initiator + kMcsUserIdBase != ctx->UserChannelId || requested != channel)
        return -1;
    *channel_id = channel;
    return 1;
}

int join_virtual_channels(_rdpc* ctx) {
    bool any = false;
    for (_rdpc_vchannel& ch : ctx->vchannel) {
        if (ch.state != RDPC_VCHANNEL_REGISTERED)
            continue;
        int r = send_channel_join(ctx, ch.channel_id);
        if (r < 0)
            return r;
        ch.state = RDPC_VCHANNEL_JOIN_SENT;
        any = true;
    }
    if (any) {
        ctx->state = RDPC_STATE_AWAIT_VCHANNEL_JOINS;
        return 1;
    }
    ctx->state = RDPC_STATE_SEND_SECURITY_EXCHANGE;
    return rdpc_security_commence(ctx);
}

bool any_join_pending(const _rdpc* ctx) {
    for (const _rdpc_vchannel& ch : ctx->vchannel)
        if (ch.state == RDPC_VCHANNEL_JOIN_SENT)
            return true;
    return false;
}

int on_vchannel_join_confirm(_rdpc* ctx) {
    uint16_t channel;
    if (read_channel_join_confirm(ctx, &channel) < 0)
        return -1;
    for (int i = 0; i < kRdpcVChannelSlots; ++i) {
        _rdpc_vchannel& ch = ctx->vchannel[i];
        if (ch.channel_id != channel || ch.state == RDPC_VCHANNEL_FREE)
            continue;
        if (ch.state != RDPC_VCHANNEL_JOIN_SENT)
            return -1;
        int r = rdpc_vchannel_open(ctx, i, channel);
        if (r < 0)
            return r;
        break;
    }
    if (any_join_pending(ctx))
        return 1;
    ctx->state = RDPC_STATE_SEND_SECURITY_EXCHANGE;
    return rdpc_security_commence(ctx);
}

int register_channels(_rdpc* ctx) {
    if (ctx->audio_type == 1 && (rdpc_vchannel_register_for_open(ctx, &null_rdpdr_drv) < 0 ||
                                 rdpc_vchannel_register_for_open(ctx, &rdpsnd_drv) < 0))
        return -1;
    return rdpc_vchannel_register_for_open(ctx, &rdpclip_drv);
}

int null_channel_open(_rdpc*, int, void** drv_ctx) {
    *drv_ctx = nullptr;
    return 1;
}

int null_channel_consume_data(void*, const uint8_t*, const uint8_t*, int) {
    return 1;
}

void null_channel_close(void*) {}

}  // namespace

const _rdpc_vchannel_driver null_rdpdr_drv = {"rdpdr", 0xC0000000, null_channel_open,
                                              null_channel_consume_data, null_channel_close};

// Connection Request out (state 21), Connection Confirm in (state 0).
static int rdpc_initiate(_rdpc* ctx);
static int rdpc_settings_ex(_rdpc* ctx);
static int rdpc_channel_connect(_rdpc* ctx);
static int rdpc_mcs_domain_pdu(_rdpc* ctx);
static bool is_ultimatum(const _rdpc* ctx);
static int on_ultimatum(_rdpc* ctx);

void rdpc_init(_rdpc* ctx) {
    memset(ctx, 0, sizeof(*ctx));
    ctx->state = RDPC_STATE_INITIALISED;
    sb_init_write(&ctx->send, ctx->send_buffer, sizeof(ctx->send_buffer));
    ctx->desktopWidth = 800;
    ctx->desktopHeight = 600;
    ctx->performance_flags = 8;
    mppc_init(&ctx->decomp);
}

int rdpc_consume_bytes(_rdpc* ctx, uint8_t* bytes, int length, int* expected_len) {
    if (ctx->failed)
        return -1;
    int r = -1;
    switch (ctx->tpkt_state) {
        case TPKT_NOT_STARTED:
            if (length != 0)
                break;
            r = rdpc_initiate(ctx);
            if (r >= 0) {
                ctx->tpkt_state = TPKT_AWAIT_HEADER;
                *expected_len = kTpktHeaderSize;
                r = 1;
            }
            break;
        case TPKT_AWAIT_HEADER: {
            if (length != kTpktHeaderSize || bytes[0] != 0x03 || bytes[1] != 0x00)
                break;
            uint32_t len = (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
            if (len < kMinTpktLength)
                break;
            ctx->tpkt_expected_len = len;
            ctx->tpkt_state = TPKT_AWAIT_BODY;
            *expected_len = static_cast<int>(len);
            return 0;  // the header stays with the owner and comes back at the front of the packet
        }
        case TPKT_AWAIT_BODY:
            if (length < 0 || static_cast<uint32_t>(length) != ctx->tpkt_expected_len)
                break;
            sb_init_read(&ctx->recv, bytes, length);
            r = rdpc_process_packet(ctx);
            if (r >= 0) {
                ctx->tpkt_state = TPKT_AWAIT_HEADER;
                *expected_len = kTpktHeaderSize;
                r = 1;
            }
            break;
        default:
            break;
    }
    if (r < 0)
        ctx->failed = 1;
    return r;
}

int rdpc_process_packet(_rdpc* ctx) {
    if (ctx->state >= RDPC_STATE_AWAIT_ATTACH_USER_CONFIRM && ctx->state <= RDPC_STATE_ACTIVE &&
        is_ultimatum(ctx))
        return on_ultimatum(ctx);
    int r;
    switch (ctx->state) {
        case RDPC_STATE_AWAIT_CONNECTION_CONFIRM:
            r = rdpc_initiate(ctx);
            break;
        case RDPC_STATE_SEND_CONNECT_INITIAL:
        case RDPC_STATE_AWAIT_CONNECT_RESPONSE:
            r = rdpc_settings_ex(ctx);
            break;
        case RDPC_STATE_SEND_ERECT_DOMAIN ... RDPC_STATE_AWAIT_VCHANNEL_JOINS:
            r = rdpc_channel_connect(ctx);
            break;
        case RDPC_STATE_SEND_SECURITY_EXCHANGE:
        case RDPC_STATE_SEND_CLIENT_INFO:
            r = rdpc_security_commence(ctx);
            break;
        case RDPC_STATE_SEND_CONFIRM_ACTIVE:
            r = rdpc_capabilities_negotiate_client(ctx);
            break;
        case RDPC_STATE_AWAIT_DEMAND_ACTIVE:
        case RDPC_STATE_SEND_FINALIZATION ... RDPC_STATE_ACTIVE:
            r = rdpc_mcs_domain_pdu(ctx);
            break;
        default:
            r = -1;
            break;
    }
    return r < 0 ? r : 1;
}

static int rdpc_initiate(_rdpc* ctx) {
    if (ctx->state == RDPC_STATE_INITIALISED) {
        int r = register_channels(ctx);
        if (r < 0)
            return r;
        r = send_bytes(ctx, kConnectionRequest, sizeof(kConnectionRequest));
        if (r < 0)
            return r;
        ctx->state = RDPC_STATE_AWAIT_CONNECTION_CONFIRM;
        return 1;
    }
    if (ctx->state != RDPC_STATE_AWAIT_CONNECTION_CONFIRM)
        return -1;
    _safe_buffer* s = &ctx->recv;
    const uint8_t* confirm = sb_get_ptr(s, 11);
    if (confirm == nullptr || (confirm[5] & 0xF0) != 0xD0)
        return -1;
    if (sb_remaining(s) >= 8) {
        uint8_t type;
        uint32_t value;  // selectedProtocol of a response, failureCode of a failure
        if (!sb_get_u8(s, &type) || !sb_skip(s, 3) || !sb_get_u32le(s, &value))
            return -1;
        if (type == TYPE_RDP_NEG_FAILURE) {
            ctx->negotiation_failure = value;
            return RDPC_ERR_NEGOTIATION_FAILED;  // it demands TLS or NLA, say, which we cannot do
        }
        if (type != TYPE_RDP_NEG_RSP || value != PROTOCOL_RDP)
            return -1;  // a protocol we did not ask for
    }
    ctx->state = RDPC_STATE_SEND_CONNECT_INITIAL;
    return rdpc_settings_ex(ctx);
}

static int rdpc_settings_ex(_rdpc* ctx) {
    if (ctx->state == RDPC_STATE_SEND_CONNECT_INITIAL) {
        int r = send_connect_initial(ctx);
        if (r < 0)
            return r;
        ctx->state = RDPC_STATE_AWAIT_CONNECT_RESPONSE;
        return 1;
    }
    if (ctx->state != RDPC_STATE_AWAIT_CONNECT_RESPONSE)
        return -1;
    int r = read_connect_response(ctx);
    if (r < 0)
        return r;
    ctx->state = RDPC_STATE_SEND_ERECT_DOMAIN;
    return rdpc_channel_connect(ctx);
}

static int rdpc_channel_connect(_rdpc* ctx) {
    switch (ctx->state) {
        case RDPC_STATE_SEND_ERECT_DOMAIN: {
            int r = send_bytes(ctx, kErectDomain, sizeof(kErectDomain));
            if (r < 0 || (r = send_bytes(ctx, kAttachUser, sizeof(kAttachUser))) < 0)
                return r;
            ctx->state = RDPC_STATE_AWAIT_ATTACH_USER_CONFIRM;
            return 1;
        }
        case RDPC_STATE_AWAIT_ATTACH_USER_CONFIRM: {
            _safe_buffer* s = &ctx->recv;
            uint8_t type, result;
            uint16_t initiator;
            if (!sb_skip(s, 7) || !sb_get_u8(s, &type) || !sb_get_u8(s, &result) ||
                !sb_get_u16be(s, &initiator) || type != MCS_ATTACH_USER_CONFIRM || result != 0)
                return -1;
            ctx->UserChannelId = static_cast<uint16_t>(initiator + kMcsUserIdBase);
            ctx->state = RDPC_STATE_SEND_USER_CHANNEL_JOIN;
            int r = send_channel_join(ctx, ctx->UserChannelId);
            if (r < 0)
                return r;
            ctx->state = RDPC_STATE_AWAIT_USER_CHANNEL_JOIN;
            return 1;
        }
        case RDPC_STATE_AWAIT_USER_CHANNEL_JOIN: {
            uint16_t channel;
            if (read_channel_join_confirm(ctx, &channel) < 0 || channel != ctx->UserChannelId)
                return -1;
            ctx->state = RDPC_STATE_SEND_IO_CHANNEL_JOIN;
            int r = send_channel_join(ctx, ctx->MCSChannelId);
            if (r < 0)
                return r;
            ctx->state = RDPC_STATE_AWAIT_IO_CHANNEL_JOIN;
            return 1;
        }
        case RDPC_STATE_AWAIT_IO_CHANNEL_JOIN: {
            uint16_t channel;
            if (read_channel_join_confirm(ctx, &channel) < 0 || channel != ctx->MCSChannelId)
                return -1;
            ctx->state = RDPC_STATE_SEND_VCHANNEL_JOINS;
            return join_virtual_channels(ctx);
        }
        case RDPC_STATE_AWAIT_VCHANNEL_JOINS:
            return on_vchannel_join_confirm(ctx);
        default:
            return -1;
    }
}

// States 13 and 15-20: MCS domain PDUs after the security exchange.
static int rdpc_mcs_domain_pdu(_rdpc* ctx) {
    _safe_buffer copy = ctx->recv;
    const uint8_t* head = sb_get_ptr(&copy, 8);
    if (head == nullptr || head[0] != 0x03 || head[1] != 0x00 || !(head[6] & 0x80))
        return -1;
    if ((head[7] & 0xFC) == MCS_SEND_DATA_INDICATION)
        return rdpc_dispatch_mcs_sdi_packet(ctx);
    return 1;
}

// Whatever the state once the MCS domain is up, a Disconnect Provider Ultimatum ends the
// session: the server (or its domain) is going away, whatever the reason it gives.
static bool is_ultimatum(const _rdpc* ctx) {
    _safe_buffer copy = ctx->recv;
    const uint8_t* head = sb_get_ptr(&copy, 8);
    return head != nullptr && head[4] == 0x02 && head[5] == 0xF0 &&
           (head[7] & 0xFC) == MCS_DISCONNECT_PROVIDER_ULTIMATUM;
}

static int on_ultimatum(_rdpc* ctx) {
    _safe_buffer* s = &ctx->recv;
    uint8_t first, next;
    if (!sb_skip(s, 7) || !sb_get_u8(s, &first) || !sb_get_u8(s, &next))
        return -1;  // the reason's last bit is in the second byte
    ctx->disconnect_reason = ((first & 0x03u) << 1) | (next >> 7);
    return RDPC_ERR_SERVER_ENDED;
}

bool buff_zero_and_push_mcspdu_sndrq(_safe_buffer* send, uint16_t initiator, uint16_t channel,
                                     uint16_t length) {
    sb_reset(send);
    if (length > 0x7FFF)
        return false;  // the two-byte PER length holds 15 bits
    uint32_t tpkt_len = length + (length > 127 ? 15u : 14u);
    bool ok = sb_put_u8(send, 0x03) && sb_put_u8(send, 0x00) &&
              sb_put_u16be(send, static_cast<uint16_t>(tpkt_len)) && sb_put_u8(send, 0x02) &&
              sb_put_u8(send, 0xF0) && sb_put_u8(send, 0x80) && sb_put_u8(send, 0x64) &&
              sb_put_u16be(send, initiator) && sb_put_u16be(send, channel) && sb_put_u8(send, 0x70);
    if (length > 127)
        return ok && sb_put_u16be(send, static_cast<uint16_t>(0x8000 | length));
    return ok && sb_put_u8(send, static_cast<uint8_t>(length));
}

void rdpc_close(_rdpc* ctx) {
    for (int i = 0; i < kRdpcVChannelSlots; ++i) rdpc_vchannel_close(ctx, i);
    OPENSSL_cleanse(ctx->password, sizeof(ctx->password));
    OPENSSL_cleanse(ctx->clientRandom, sizeof(ctx->clientRandom));
    OPENSSL_cleanse(ctx->mac_key, sizeof(ctx->mac_key));
    OPENSSL_cleanse(&ctx->mac_md5_prefix, sizeof(ctx->mac_md5_prefix));
    OPENSSL_cleanse(ctx->curr_enc_key, sizeof(ctx->curr_enc_key));
    OPENSSL_cleanse(ctx->curr_dec_key, sizeof(ctx->curr_dec_key));
    OPENSSL_cleanse(ctx->init_enc_key, sizeof(ctx->init_enc_key));
    OPENSSL_cleanse(ctx->init_dec_key, sizeof(ctx->init_dec_key));
    rc4_wipe(&ctx->rc4_encrypt);
    rc4_wipe(&ctx->rc4_decrypt);
    OPENSSL_cleanse(ctx->send_buffer, sizeof(ctx->send_buffer));  // held the Client Info
    ctx->failed = 1;
}
