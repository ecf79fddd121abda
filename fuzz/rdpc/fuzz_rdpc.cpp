// Server bytes into an RDP core context in every state of the connection.
//
// Input: one byte choosing the state to start from (reached by feeding canned server PDUs), then
// records {kind u8, length u16le, bytes}. Kind bit 0 set: the bytes are a PDU body that the harness
// seals with the context's own receive keys (so fuzzed bodies get past the MAC check and reach the
// share layer), on the I/O channel or, with bit 1, on the first virtual channel; bit 2 sends it in
// the clear as a licensing PDU instead. Kind bit 0 clear: the bytes go to the framing as they are.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "rdp/RDPCore.h"
#include "rdp/RDPSecurity.h"

namespace {

using Bytes = std::vector<uint8_t>;

int drv_send(void*, const uint8_t*, int) {
    return 1;
}
void drv_void(void*) {}
void drv_get_rect(void*, int x, int y, int, int, uint8_t** address, int* row, int* bpp) {
    *bpp = 4;
    *row = 800 * 4;
    // A frame buffer the size of the desktop: 800 x 600 at 32 bits.
    static std::vector<uint8_t> frame(800 * 600 * 4);
    *address = frame.data() + static_cast<size_t>(y) * *row + static_cast<size_t>(x) * 4;
}
void drv_update_rect(void*, int, int, int, int) {}
void drv_draw_rect(void*, int, int, int, int, uint32_t) {}
void drv_init_audio(void*, void*) {}
void drv_play_audio(void*, const _rdpc_playback_packet*) {}
void drv_volume(void*, float, float) {}
void drv_clip_available(void*, void*) {}
void drv_clip_settext(void*, const uint16_t*, int) {}

const _rdpc_io_driver kDriver = {drv_send,   drv_void,           drv_get_rect,    drv_update_rect,
                                 drv_void,   drv_draw_rect,      drv_init_audio,  drv_play_audio,
                                 drv_volume, drv_clip_available, drv_clip_settext};

Bytes hex(const char* h) {
    Bytes out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (; h[0] && h[1]; h += 2) {
        while (*h == ' ') ++h;
        out.push_back(static_cast<uint8_t>(nibble(h[0]) << 4 | nibble(h[1])));
    }
    return out;
}

void put16le(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32le(Bytes& b, uint32_t v) {
    put16le(b, static_cast<uint16_t>(v));
    put16le(b, static_cast<uint16_t>(v >> 16));
}

int feed(_rdpc* ctx, Bytes packet) {
    if (packet.size() < 4)
        return -1;
    int expected = 0;
    int r = rdpc_consume_bytes(ctx, packet.data(), 4, &expected);
    if (r != 0)
        return -1;
    if (expected != static_cast<int>(packet.size()))
        return -1;
    return rdpc_consume_bytes(ctx, packet.data(), expected, &expected);
}

Bytes sdi(uint16_t channel, const Bytes& user) {
    Bytes b = {0x03, 0x00, 0, 0, 0x02, 0xF0, 0x80, 0x68, 0x00, 0x06};
    b.push_back(static_cast<uint8_t>(channel >> 8));
    b.push_back(static_cast<uint8_t>(channel));
    b.push_back(0x70);
    if (user.size() > 127) {
        b.push_back(static_cast<uint8_t>(0x80 | (user.size() >> 8)));
        b.push_back(static_cast<uint8_t>(user.size()));
    } else {
        b.push_back(static_cast<uint8_t>(user.size()));
    }
    b.insert(b.end(), user.begin(), user.end());
    b[2] = static_cast<uint8_t>(b.size() >> 8);
    b[3] = static_cast<uint8_t>(b.size());
    return b;
}

// Seals a body with the context's receive keys, as the server would.
Bytes seal(const _rdpc* ctx, uint16_t channel, const Bytes& body) {
    Bytes user;
    put16le(user, 0x0008);
    put16le(user, 0);
    uint8_t mac[8];
    rdpc_sec_get_mac(ctx, mac, body.data(), static_cast<uint32_t>(body.size()), -1);
    user.insert(user.end(), mac, mac + 8);
    _rc4_state rc4 = ctx->rc4_decrypt;
    size_t at = user.size();
    user.resize(at + body.size());
    rc4_crypt(&rc4, body.data(), user.data() + at, static_cast<int>(body.size()));
    return sdi(channel, user);
}

Bytes connectResponse() {
    Bytes cert =
        hex("01000000 01000000 01000000 0600 5c00 52534131 48000000 00020000 3f000000 01000100");
    for (int i = 0; i < 64; ++i)
        cert.push_back(static_cast<uint8_t>(i == 0 ? 0x01 : (i == 63 ? 0xC3 : 0x5A + i)));
    cert.insert(cert.end(), 8, 0);
    Bytes sig = hex("0800 4800");
    cert.insert(cert.end(), sig.begin(), sig.end());
    cert.insert(cert.end(), 72, 0xEE);
    Bytes blocks = hex("010c0c00 04000800 00000000");  // server core data
    put16le(blocks, 0x0C02);
    put16le(blocks, static_cast<uint16_t>(20 + 32 + cert.size()));
    put32le(blocks, 2);
    put32le(blocks, 2);
    put32le(blocks, 32);
    put32le(blocks, static_cast<uint32_t>(cert.size()));
    blocks.insert(blocks.end(), 32, 0x33);
    blocks.insert(blocks.end(), cert.begin(), cert.end());
    Bytes net = hex("030c0c00 eb030100 ec030000");
    blocks.insert(blocks.end(), net.begin(), net.end());
    // The MCS and GCC header around the blocks, with two-byte lengths.
    const auto putU16be = [](Bytes& b, size_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    Bytes gcc = hex("000514007c0001 2a 14760a01010001c000 4d63446e");
    putU16be(gcc, 0x8000 | blocks.size());
    gcc.insert(gcc.end(), blocks.begin(), blocks.end());
    Bytes response =
        hex("0a0100 020100 301a020122020103020100020101020100020101020300fff8020102 0482");
    putU16be(response, gcc.size());
    response.insert(response.end(), gcc.begin(), gcc.end());
    Bytes b = hex("0300000002f0807f6682");
    putU16be(b, response.size());
    b.insert(b.end(), response.begin(), response.end());
    b[2] = static_cast<uint8_t>(b.size() >> 8);
    b[3] = static_cast<uint8_t>(b.size());
    return b;
}

Bytes dataPdu(uint8_t type2, const Bytes& body) {
    Bytes b;
    put16le(b, static_cast<uint16_t>(18 + body.size()));
    put16le(b, 0x0017);
    put16le(b, 1002);
    put32le(b, 0x103EA);
    b.push_back(0);
    b.push_back(1);
    put16le(b, static_cast<uint16_t>(18 + body.size()));
    b.push_back(type2);
    b.push_back(0);
    put16le(b, 0);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// Drives the context to the chosen stage; false when a canned step fails (it must not).
bool reach(_rdpc* ctx, int stage) {
    int expected = 0;
    if (rdpc_consume_bytes(ctx, nullptr, 0, &expected) != 1)
        return false;
    const Bytes steps[] = {
        hex("030000130ed000001234000201080000000000"),
        connectResponse(),
        hex("0300000b02f0802e000006"),
        hex("0300000f02f0803e00000603ef03ef"),
        hex("0300000f02f0803e00000603eb03eb"),
        hex("0300000f02f0803e00000603ec03ec"),
    };
    for (int i = 0; i < stage && i < 6; ++i)
        if (feed(ctx, steps[i]) != 1)
            return false;
    if (stage <= 6)
        return true;
    Bytes demand =
        hex("2c00 1100 ea03 ea030100 0400 1600 52445000 0100 0000 0200 1c00 1000 "
            "00000000000000000000000000000000000000000000 00000000");
    demand[0] = static_cast<uint8_t>(demand.size());
    if (feed(ctx, seal(ctx, 1003, demand)) != 1)
        return false;
    if (stage == 7)
        return true;
    const Bytes fin[] = {dataPdu(0x1F, hex("0100ea03")), dataPdu(0x14, hex("04000000 00000000")),
                         dataPdu(0x14, hex("02000000 00000000")),
                         dataPdu(0x28, hex("00000000 03000400"))};
    for (const Bytes& f : fin)
        if (feed(ctx, seal(ctx, 1003, f)) != 1)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    static _rdpc* ctx = new _rdpc;  // reused: the context is large
    rdpc_init(ctx);
    ctx->piodrv = &kDriver;
    int stage = data[0] % 9;
    if (!reach(ctx, stage))
        __builtin_trap();  // the canned sequence must always work
    size_t at = 1;
    while (at + 3 <= size) {
        uint8_t kind = data[at];
        size_t len = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (len > size - at)
            len = size - at;
        Bytes bytes(data + at, data + at + len);
        at += len;
        int r;
        if (kind & 0x04) {
            Bytes user = {0x80, 0x00, 0x00, 0x00};
            user.insert(user.end(), bytes.begin(), bytes.end());
            r = feed(ctx, sdi(1003, user));
        } else if (kind & 0x01) {
            if (ctx->state < RDPC_STATE_AWAIT_DEMAND_ACTIVE || ctx->state > RDPC_STATE_ACTIVE)
                break;  // no keys yet
            r = feed(ctx, seal(ctx, (kind & 0x02) ? 1004 : 1003, bytes));
        } else {
            r = feed(ctx, bytes);
        }
        if (r < 0)
            break;
        if (ctx->state == RDPC_STATE_ACTIVE) {
            rdpc_send_pointer_buttons(ctx, kind & 0x1F, (kind >> 3) & 0x1F, 1, 2);
            rdpc_send_key(ctx, 0x4000, kind);
        }
    }
    rdpc_close(ctx);
    return 0;
}
