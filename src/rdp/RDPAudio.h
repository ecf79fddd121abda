// The sound channel "rdpsnd" (the audio output channel of MS-RDPEA, version 5: Wave Info and Wave
// PDUs): negotiates one audio format, hands every wave to the bridge for playback, and confirms
// each one to the server once the player has played it.
#pragma once

#include <cstdint>

#include "rdp/RDPContext.h"
#include "rdp/RDPVirtChan.h"

// SNDPROLOG message types.
enum : uint8_t {
    SNDC_CLOSE = 0x01,
    SNDC_WAVE = 0x02,
    SNDC_SETVOLUME = 0x03,
    SNDC_WAVECONFIRM = 0x05,
    SNDC_TRAINING = 0x06,
    SNDC_FORMATS = 0x07,
};

enum : uint16_t {
    WAVE_FORMAT_PCM = 0x0001,
    WAVE_FORMAT_ADPCM = 0x0002,
    WAVE_FORMAT_ALAW = 0x0006,
};

constexpr int kAudioFormatHeaderSize = 18;
constexpr int kAudioFormatExtraMax = 48;
constexpr int kRdpsndRingSize = 32;

#pragma pack(push, 1)
// AUDIO_FORMAT with its extra bytes (for ADPCM the first two are wSamplesPerBlock).
struct _rdpc_audio_format {
    uint16_t wFormatTag;
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
    uint16_t cbSize;
    uint8_t extra[kAudioFormatExtraMax];
};
#pragma pack(pop)
static_assert(sizeof(_rdpc_audio_format) == 66);

// One wave handed to the bridge's play_audio.
struct _rdpc_playback_packet {
    const _rdpc_audio_format* format;
    const uint8_t* data;
    uint32_t length;
};

// A Wave Info waiting for its Wave, or a played wave waiting for its confirmation.
struct _rdpsnd_wave {
    uint16_t wTimeStamp;
    uint16_t wFormatNo;
    uint8_t cBlockNo;
    uint8_t data[4];      // the wave's first four bytes, carried by the Wave Info
    uint32_t arrival_ms;  // when the Wave Info arrived (milliseconds of a steady clock)
    uint32_t data_length;
    uint32_t serial;  // the wave's number among those handed to the player, from 1
};

enum : int32_t {
    RDPSND_NO_WAVE = 0,
    RDPSND_WAVE_PENDING = 1,   // the next message is the Wave for the entry at the write index
    RDPSND_WAVE_DROPPING = 2,  // the next message is a Wave that cannot be recorded; dropped
};

struct _rdpsnd_ctx {
    _rdpc_reassembly in;     // 32,768 bytes to start with
    int32_t wave_pending;    // RDPSND_*
    uint32_t packet_serial;  // waves handed to the player so far
    _rdpsnd_wave ring[kRdpsndRingSize];
    int32_t write_index;    // the entry the next wave goes to
    int32_t confirm_index;  // the last entry confirmed
    _rdpc_audio_format format;
    int32_t format_count;  // formats announced to the server: 0 or 1
    int32_t initialised;   // the bridge was asked for a player (init_audio)
    int slot;
    _rdpc* rdpc;
};

// Channel driver callbacks (rdpsnd_drv).
int rdpsnd_open(_rdpc* ctx, int slot, void** drv_ctx);
int rdpsnd_consume_data(void* drv_ctx, const uint8_t* chunk_header, const uint8_t* data,
                        int length);
void rdpsnd_close(void* drv_ctx);

// The Server Audio Formats body in `body`: chooses one format and answers with it.
int rdpsnd_process_formats(_rdpsnd_ctx* snd, _safe_buffer* body);

// Called by the bridge whenever the player's played-packet count changes (with the sound context
// that init_audio gave it): sends the Wave Confirm of every wave played by now.
int rdpc_sound_playback_done(void* sound_ctx, uint32_t played_packets);
