// The RDP core's per-session connection context `_rdpc`, the records it holds, and the tables
// through which the core reaches the program (`_rdpc_io_driver`) and its static virtual channels
// (`_rdpc_vchannel_driver`). The owner allocates one context inside its own object and prepares
// it with rdpc_init (RDPCore.h); every core call on a context is made by one thread.
#pragma once

#include <bit>
#include <cstdint>

#include "rdp/MD5.h"
#include "rdp/MPPCDecomp.h"
#include "rdp/RC4.h"
#include "rdp/SafeBuffer.h"

static_assert(std::endian::native == std::endian::little,
              "the capability records below are kept byte for byte as received (little-endian)");

struct _rdpc;
struct _rdpc_playback_packet;  // the sound channel's packet record (RDPSound)

// The core's callbacks into the program; every call gets `piodrv_ctx` first.
struct _rdpc_io_driver {
    // Sends one whole PDU; a negative result fails the core's current call.
    int (*send)(void* ctx, const uint8_t* bytes, int length);
    void (*update_begin)(void* ctx);
    // The frame buffer at (x, y): its address (nullptr when there is none), bytes per row and per
    // pixel.
    void (*get_rect)(void* ctx, int x, int y, int w, int h, uint8_t** address, int* bytes_per_row,
                     int* bytes_per_pixel);
    void (*update_rect)(void* ctx, int x, int y, int w, int h);
    void (*update_end)(void* ctx);
    // A filled rectangle; colour holds the bytes blue, green, red, 0.
    void (*draw_rect)(void* ctx, int x, int y, int w, int h, uint32_t colour);
    void (*init_audio)(void* ctx, void* sound_ctx);
    void (*play_audio)(void* ctx, const _rdpc_playback_packet* packet);
    void (*set_audio_volume)(void* ctx, float left, float right);
    void (*clip_available)(void* ctx, void* clip_ctx);
    void (*clip_settext)(void* ctx, const uint16_t* units, int count);
};

// A static virtual channel's driver record (one constant per channel).
struct _rdpc_vchannel_driver {
    const char* name;  // at most 8 characters
    uint32_t options;  // channel options for the client network data
    // Opens the channel in slot `slot`; stores the driver's context; positive on success.
    int (*open)(_rdpc* ctx, int slot, void** drv_ctx);
    // One chunk: its 8-byte CHANNEL_PDU_HEADER, the data after it and that data's length.
    int (*consume_data)(void* drv_ctx, const uint8_t* chunk_header, const uint8_t* data,
                        int length);
    void (*close)(void* drv_ctx);
};

enum : int32_t {
    RDPC_VCHANNEL_FREE = 0,
    RDPC_VCHANNEL_REGISTERED = 1,
    RDPC_VCHANNEL_JOIN_SENT = 2,
    RDPC_VCHANNEL_OPEN = 3,
};

struct _rdpc_vchannel {
    int32_t state;  // RDPC_VCHANNEL_*
    uint16_t channel_id;
    const _rdpc_vchannel_driver* pdriver;
    void* pdrv_ctx;
};

constexpr int kRdpcVChannelSlots = 4;

// Capability set bodies (everything after the 4-byte capability header), byte for byte as
// received from the server's Demand Active.
#pragma pack(push, 1)
struct _ts_general_capabilityset {
    uint16_t osMajorType;
    uint16_t osMinorType;
    uint16_t protocolVersion;
    uint16_t pad2octetsA;
    uint16_t generalCompressionTypes;
    uint16_t extraFlags;
    uint16_t updateCapabilityFlag;
    uint16_t remoteUnshareFlag;
    uint16_t generalCompressionLevel;
    uint8_t refreshRectSupport;
    uint8_t suppressOutputSupport;
};
static_assert(sizeof(_ts_general_capabilityset) == 20);

struct _ts_bitmap_capabilityset {
    uint16_t preferredBitsPerPixel;
    uint16_t receive1BitPerPixel;
    uint16_t receive4BitsPerPixel;
    uint16_t receive8BitsPerPixel;
    uint16_t desktopWidth;
    uint16_t desktopHeight;
    uint16_t pad2octets;
    uint16_t desktopResizeFlag;
    uint16_t bitmapCompressionFlag;
    uint8_t highColorFlags;
    uint8_t drawingFlags;
    uint16_t multipleRectangleSupport;
    uint16_t pad2octetsB;
};
static_assert(sizeof(_ts_bitmap_capabilityset) == 24);

struct _ts_order_capabilityset {
    uint8_t terminalDescriptor[16];
    uint32_t pad4octetsA;
    uint16_t desktopSaveXGranularity;
    uint16_t desktopSaveYGranularity;
    uint16_t pad2octetsA;
    uint16_t maximumOrderLevel;
    uint16_t numberFonts;
    uint16_t orderFlags;
    uint8_t orderSupport[32];
    uint16_t textFlags;
    uint16_t orderSupportExFlags;
    uint32_t pad4octetsB;
    uint32_t desktopSaveSize;
    uint16_t pad2octetsC;
    uint16_t pad2octetsD;
    uint16_t textANSICodePage;
    uint16_t pad2octetsE;
};
static_assert(sizeof(_ts_order_capabilityset) == 84);

struct _ts_pointer_capabilityset {
    uint16_t colorPointerFlag;
    uint16_t colorPointerCacheSize;
    uint16_t pointerCacheSize;
};
static_assert(sizeof(_ts_pointer_capabilityset) == 6);

struct _ts_input_capabilityset {
    uint16_t inputFlags;
    uint16_t pad2octetsA;
    uint32_t keyboardLayout;
    uint32_t keyboardType;
    uint32_t keyboardSubType;
    uint32_t keyboardFunctionKey;
    uint8_t imeFileName[64];
};
static_assert(sizeof(_ts_input_capabilityset) == 84);

struct _ts_virtualchannel_capabilityset {
    uint32_t flags;
};
static_assert(sizeof(_ts_virtualchannel_capabilityset) == 4);
#pragma pack(pop)

// The server's RSA public key header (the proprietary certificate's RSA1 blob header).
struct _RSA_PUBLIC_KEY {
    uint32_t magic;
    uint32_t keylen;  // modulus bytes + 8 zero bytes; below 512
    uint32_t bitlen;
    uint32_t datalen;
    uint32_t pubExp;
};

constexpr int kRdpcSendBufferSize = 65536;

// Connection states; the numbers are the connection sequence's steps.
enum : int32_t {
    RDPC_STATE_AWAIT_CONNECTION_CONFIRM = 0,
    RDPC_STATE_SEND_CONNECT_INITIAL = 1,
    RDPC_STATE_AWAIT_CONNECT_RESPONSE = 2,
    RDPC_STATE_SEND_ERECT_DOMAIN = 3,
    RDPC_STATE_AWAIT_ATTACH_USER_CONFIRM = 4,
    RDPC_STATE_SEND_USER_CHANNEL_JOIN = 5,
    RDPC_STATE_AWAIT_USER_CHANNEL_JOIN = 6,
    RDPC_STATE_SEND_IO_CHANNEL_JOIN = 7,
    RDPC_STATE_AWAIT_IO_CHANNEL_JOIN = 8,
    RDPC_STATE_SEND_VCHANNEL_JOINS = 9,
    RDPC_STATE_AWAIT_VCHANNEL_JOINS = 10,
    RDPC_STATE_SEND_SECURITY_EXCHANGE = 11,
    RDPC_STATE_SEND_CLIENT_INFO = 12,
    RDPC_STATE_AWAIT_DEMAND_ACTIVE = 13,
    RDPC_STATE_SEND_CONFIRM_ACTIVE = 14,
    RDPC_STATE_SEND_FINALIZATION = 15,
    RDPC_STATE_AWAIT_SERVER_SYNCHRONIZE = 16,
    RDPC_STATE_AWAIT_COOPERATE = 17,
    RDPC_STATE_AWAIT_GRANTED_CONTROL = 18,
    RDPC_STATE_AWAIT_FONT_MAP = 19,
    RDPC_STATE_ACTIVE = 20,
    RDPC_STATE_INITIALISED = 21,
};

// Licensing progress (answered between the Client Info and the Demand Active).
enum : int32_t {
    RDPC_LICENSE_PENDING = 0,
    RDPC_LICENSE_REQUESTED = 1,  // Client New License Request sent
    RDPC_LICENSE_DONE = 2,
};

struct _rdpc {
    int32_t desktopWidth;
    int32_t desktopHeight;
    int32_t requested_color_depth;  // 8 or 15
    const _rdpc_io_driver* piodrv;
    void* piodrv_ctx;
    int32_t performance_flags;
    uint8_t username[1024];  // UTF-16LE, NUL-terminated
    uint8_t password[1024];  // UTF-16LE; wiped once the Client Info is sent and on close
    uint8_t domain[1024];
    int32_t try_autologon;
    int32_t console_session;
    int32_t audio_type;  // 0 no sound, 1 on this device, 2 left at the remote computer
    uint32_t audio_minimum_sample_rate;
    uint8_t client_name[64];
    uint8_t alternate_shell_path[1024];
    uint8_t alternate_shell_dir[1024];
    int32_t final_color_depth;
    uint32_t disconnect_reason;
    // The failureCode of the server's Negotiation Failure (MS-RDPBCGR 2.2.1.2.2) when it refused
    // standard RDP security; 0 otherwise. Informational, like disconnect_reason.
    uint32_t negotiation_failure;
    int32_t state;  // RDPC_STATE_*
    int32_t tpkt_state;
    uint32_t tpkt_expected_len;
    _safe_buffer send;
    _safe_buffer recv;
    uint8_t send_buffer[kRdpcSendBufferSize];
    uint16_t MCSChannelId;
    uint16_t UserChannelId;
    uint32_t serverShareId;
    _ts_general_capabilityset general_caps;
    _ts_virtualchannel_capabilityset vchan_caps;
    _ts_bitmap_capabilityset bmap_caps;
    _ts_order_capabilityset order_caps;
    _ts_pointer_capabilityset pointer_caps;
    _ts_input_capabilityset input_caps;
    uint32_t encryptionMethod;
    uint32_t encryptionLevel;
    uint8_t clientRandom[32];
    uint8_t serverRandom[32];
    _RSA_PUBLIC_KEY serverRsaPublicKey;
    uint8_t serverRsaPublicKeyModulus[512];  // little-endian, keylen bytes used
    uint8_t mac_key[16];
    _md5_state mac_md5_prefix;  // MD5 after mac_key and pad2: every MAC's MD5 starts there
    uint8_t curr_enc_key[16];
    uint8_t curr_dec_key[16];
    uint8_t init_enc_key[16];
    uint8_t init_dec_key[16];
    uint8_t key_len;  // 8 or 16
    _rc4_state rc4_encrypt;
    _rc4_state rc4_decrypt;
    uint32_t encrypted_packets;
    uint32_t decrypted_packets;
    uint32_t palette[256];  // entry i: bytes blue, green, red, i
    _mppc_decomp decomp;
    _rdpc_vchannel vchannel[kRdpcVChannelSlots];
    int32_t license_state;        // RDPC_LICENSE_*
    uint8_t license_mac_key[16];  // licensing MAC salt key, wiped when licensing ends
    uint8_t license_enc_key[16];  // licensing encryption key, wiped when licensing ends
    int32_t failed;  // non-zero once a call failed; the context then refuses everything
};
