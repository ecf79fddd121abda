// Server chunks into the clipboard and sound channels of an active context, and the waves they
// hand over into the decoders the player uses.
//
// Input: records {selector u8, length u16le, bytes}. Selector bit 0 picks the channel (sound or
// clipboard); bit 1 set: a played-packet count (the low bits of the bytes' first byte, added to the
// count so far) is reported to the sound channel instead. The bytes of a chunk record are the
// chunk as it arrives after decryption: CHANNEL_PDU_HEADER and data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rdp/ALawDecode.h"
#include "rdp/AdpcmDecode.h"
#include "rdp/RDPAudio.h"
#include "rdp/RDPClip.h"
#include "rdp/RDPCore.h"
#include "rdp/RDPStaticChannels.h"
#include "rdp/RDPVirtChan.h"

namespace {

constexpr uint16_t kSoundChannel = 1005;
constexpr uint16_t kClipChannel = 1006;

void* g_sound = nullptr;

int drv_send(void*, const uint8_t*, int) {
    return 1;
}
void drv_void(void*) {}
void drv_get_rect(void*, int, int, int, int, uint8_t** address, int*, int*) {
    *address = nullptr;
}
void drv_update_rect(void*, int, int, int, int) {}
void drv_draw_rect(void*, int, int, int, int, uint32_t) {}
void drv_init_audio(void*, void* sound) {
    g_sound = sound;
}
// What the player does with a packet, without the device.
void drv_play_audio(void*, const _rdpc_playback_packet* p) {
    static int16_t samples[32768];
    const _rdpc_audio_format& f = *p->format;
    if (f.wFormatTag == WAVE_FORMAT_ALAW && p->length <= 32767) {
        decode_alaw({p->data, p->length}, samples);
    } else if (f.wFormatTag == WAVE_FORMAT_ADPCM && f.nBlockAlign != 0) {
        const int blocks = static_cast<int>(p->length / f.nBlockAlign);
        DecompressMSADPCM({p->data, p->length}, samples, f.nBlockAlign, blocks, f.nChannels);
    }
}
void drv_volume(void*, float, float) {}
void drv_clip_available(void*, void* clip) {
    rdpclip_get_unicode_data(clip);
}
void drv_clip_settext(void*, const uint16_t* units, int count) {
    volatile uint16_t sink = 0;
    for (int i = 0; i < count; ++i) sink = sink ^ units[i];
}

const _rdpc_io_driver kDriver = {drv_send,   drv_void,           drv_get_rect,    drv_update_rect,
                                 drv_void,   drv_draw_rect,      drv_init_audio,  drv_play_audio,
                                 drv_volume, drv_clip_available, drv_clip_settext};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static _rdpc ctx;
    rdpc_init(&ctx);
    ctx.piodrv = &kDriver;
    ctx.piodrv_ctx = nullptr;
    ctx.state = RDPC_STATE_ACTIVE;
    ctx.key_len = 8;
    g_sound = nullptr;
    rdpc_vchannel_register_for_open(&ctx, &rdpsnd_drv);
    rdpc_vchannel_register_for_open(&ctx, &rdpclip_drv);
    if (rdpc_vchannel_open(&ctx, 0, kSoundChannel) < 0 ||
        rdpc_vchannel_open(&ctx, 1, kClipChannel) < 0)
        return 0;

    std::vector<uint8_t> chunk;
    uint32_t played = 0;
    size_t at = 0;
    while (at + 3 <= size) {
        const uint8_t selector = data[at];
        const size_t length = data[at + 1] | (data[at + 2] << 8);
        at += 3;
        if (length > size - at)
            break;
        if (selector & 2) {
            if (g_sound != nullptr && length > 0) {
                played += data[at] & 0x3F;
                rdpc_sound_playback_done(g_sound, played);
            }
        } else {
            chunk.assign(data + at, data + at + length);  // the core works in place
            sb_init_read(&ctx.recv, chunk.data(), static_cast<int32_t>(chunk.size()));
            rdpc_vchannel_process_packet(&ctx, (selector & 1) ? kClipChannel : kSoundChannel);
        }
        at += length;
    }
    rdpc_close(&ctx);
    return 0;
}
