/*
 * Runs the client side of the sound channel. Each reassembled message is either the Wave owed to
 * the last Wave Info or a run of PDUs dispatched by type. A 32-entry ring links the three stages
 * of a wave: on_wave_info fills the entry at write_index, on_wave gives it a serial and hands it
 * to the driver's player, and rdpc_sound_playback_done confirms entries up to the count the player
 * reports, advancing confirm_index. A Server Audio Formats PDU makes the driver start its player
 * once and gets a reply naming at most one format, in which every wave is then played.
 */
#include "rdp/RDPAudio.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr int32_t kInitialBufferSize = 32768;
constexpr int kPduHeaderSize = 4;
// The Client Audio Formats body before its formats: flags, volume, pitch, port, count, last block,
// version and pad (4+4+4+2+2+1+2+1).
constexpr int kFormatsFixedSize = 20;
// A Wave Info body without the wave bytes counted in its BodySize: timestamp, format number, block
// number, three pad bytes and the wave's first four bytes.
constexpr uint32_t kWaveInfoBodySize = 12;
constexpr uint16_t kClientVersion = 5;
constexpr uint32_t kTsndCapsAlive = 0x1;
constexpr uint32_t kTsndCapsVolume = 0x2;

// Milliseconds of a steady clock, cut to 32 bits; the confirm only takes the difference of two
// readings, which unsigned subtraction keeps right across the wrap.
uint32_t now_ms() {
    using namespace std::chrono;
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// BodySize counts both bodies, so the Formats reply can send its fixed part and the chosen format
// without joining them into one buffer.
int send_pdu(_rdpsnd_ctx* snd, uint8_t type, const uint8_t* body, int length,
             rdpc_bytes more = {}) {
    uint8_t header[kPduHeaderSize];
    _safe_buffer h;
    sb_init_write(&h, header, sizeof(header));
    sb_put_u8(&h, type);
    sb_put_u8(&h, 0);
    sb_put_u16le(&h, static_cast<uint16_t>(length + more.length));
    return rdpc_vchannel_send(snd->rdpc, snd->slot, {header, kPduHeaderSize}, {body, length}, more);
}

// A format worth asking for, by the player's preference: 0 ADPCM, 1 A-law, 2 PCM; -1 for one
// that is never chosen. The player divides by the channel count and the bits per sample and
// plays mono or stereo only, so formats it cannot play are refused here.
int format_class(const _rdpc_audio_format& f, uint32_t minimum_rate) {
    // Only cbSize up to 47 passes, so the copy into format.extra in rdpsnd_process_formats stays
    // inside its 48 bytes.
    if (f.cbSize > kAudioFormatExtraMax - 1)
        return -1;
    if (minimum_rate != 0 && f.nSamplesPerSec < minimum_rate)
        return -1;
    if ((f.nChannels != 1 && f.nChannels != 2) || f.wBitsPerSample == 0 || f.nBlockAlign == 0)
        return -1;
    switch (f.wFormatTag) {
        case WAVE_FORMAT_ADPCM:
            return f.cbSize >= 2 ? 0 : -1;  // the extra bytes must hold wSamplesPerBlock
        case WAVE_FORMAT_ALAW:
            return 1;
        case WAVE_FORMAT_PCM:
            return 2;
        default:
            return -1;
    }
}

bool read_format(_safe_buffer* s, _rdpc_audio_format* f) {
    *f = {};
    return sb_get_u16le(s, &f->wFormatTag) && sb_get_u16le(s, &f->nChannels) &&
           sb_get_u32le(s, &f->nSamplesPerSec) && sb_get_u32le(s, &f->nAvgBytesPerSec) &&
           sb_get_u16le(s, &f->nBlockAlign) && sb_get_u16le(s, &f->wBitsPerSample) &&
           sb_get_u16le(s, &f->cbSize);
}

// The message after a Wave Info: the wave itself, whose first four bytes (padding) stand for the
// four carried by the Wave Info.
int on_wave(_rdpsnd_ctx* snd, _safe_buffer* message) {
    // The pending state is cleared whichever way this goes, so the message after this one is
    // parsed as PDUs again.
    if (std::exchange(snd->wave_pending, RDPSND_NO_WAVE) == RDPSND_WAVE_DROPPING)
        return 1;
    _rdpsnd_wave& entry = snd->ring[snd->write_index];
    // The wave is the first data_length bytes of this message; a shorter message fails.
    uint8_t* bytes = sb_get_ptr(message, entry.data_length);
    if (bytes == nullptr)
        return -1;
    // The four padding bytes are overwritten in place with the four the Wave Info carried, so the
    // player gets the whole wave contiguous in the reassembly buffer.
    memcpy(bytes, entry.data, std::min<uint32_t>(entry.data_length, sizeof(entry.data)));
    // The serial is given only to waves that reach the player, so that its count of played
    // packets and the serials stay in step.
    entry.serial = ++snd->packet_serial;
    // The entry now awaits confirmation; rdpc_sound_playback_done reaches it once the player's
    // count reaches its serial.
    snd->write_index = (snd->write_index + 1) % kRdpsndRingSize;
    const _rdpc_playback_packet packet = {&snd->format, bytes, entry.data_length};
    const _rdpc* ctx = snd->rdpc;
    ctx->piodrv->play_audio(ctx->piodrv_ctx, &packet);
    return 1;
}

int on_wave_info(_rdpsnd_ctx* snd, uint16_t body_size, _safe_buffer* message) {
    uint16_t time_stamp = 0, format_no = 0;
    uint8_t block_no = 0;
    const uint8_t* data = nullptr;
    // BodySize counts the wave's bytes too: a Wave Info is never shorter than its 12 bytes.
    if (body_size < kWaveInfoBodySize || !sb_get_u16le(message, &time_stamp) ||
        !sb_get_u16le(message, &format_no) || !sb_get_u8(message, &block_no) ||
        !sb_skip(message, 3) || (data = sb_get_ptr(message, 4)) == nullptr)
        return -1;
    // The Wave follows in any case; one that cannot be recorded (unknown format, or 31 waves
    // awaiting confirmation) is dropped when it arrives.
    if (format_no >= snd->format_count || snd->write_index == snd->confirm_index) {
        // With at most one format announced, any format number but 0 lands here. write_index
        // reaching confirm_index means 31 entries await confirmation, the most the ring holds.
        snd->wave_pending = RDPSND_WAVE_DROPPING;
        return 1;
    }
    _rdpsnd_wave& entry = snd->ring[snd->write_index];
    entry = {};
    entry.wTimeStamp = time_stamp;
    entry.wFormatNo = format_no;
    entry.cBlockNo = block_no;
    memcpy(entry.data, data, sizeof(entry.data));
    entry.arrival_ms = now_ms();
    // The Wave message is the wave's bytes after the first four, with four padding bytes in front:
    // BodySize minus the 12 info bytes plus 4. A BodySize of 1036 gives 1024 + 4 = 1028.
    entry.data_length = body_size - 8u;
    snd->wave_pending = RDPSND_WAVE_PENDING;
    return 1;
}

// Answers a Training PDU by echoing its timestamp and pack size in a Training Confirm.
int on_training(_rdpsnd_ctx* snd, _safe_buffer* body) {
    uint16_t time_stamp = 0, pack_size = 0;
    if (!sb_get_u16le(body, &time_stamp) || !sb_get_u16le(body, &pack_size))
        return -1;
    uint8_t reply[4];
    _safe_buffer s;
    sb_init_write(&s, reply, sizeof(reply));
    sb_put_u16le(&s, time_stamp);
    sb_put_u16le(&s, pack_size);
    return send_pdu(snd, SNDC_TRAINING, reply, sizeof(reply));
}

int on_volume(_rdpsnd_ctx* snd, _safe_buffer* body) {
    uint32_t volume = 0;
    if (!sb_get_u32le(body, &volume))
        return -1;
    if (!snd->initialised)
        return 1;  // no player yet to take it
    const _rdpc* ctx = snd->rdpc;
    // The low word scales the first value and the high word the second, each from 0 to 1:
    // 0xFFFF0000 gives 0 and 1.
    ctx->piodrv->set_audio_volume(ctx->piodrv_ctx, static_cast<float>(volume & 0xFFFF) / 65535.0f,
                                  static_cast<float>(volume >> 16) / 65535.0f);
    return 1;
}

}  // namespace

int rdpsnd_open(_rdpc* ctx, int slot, void** drv_ctx) {
    auto* snd = new (std::nothrow) _rdpsnd_ctx{};
    if (snd == nullptr)
        return 0;
    // This failure and a failed allocation both return 0 without writing *drv_ctx.
    if (!rdpc_reassembly_init(&snd->in, kInitialBufferSize)) {
        delete snd;
        return 0;
    }
    snd->write_index = 0;
    // confirm_index one behind write_index marks an empty ring: the confirm loop finds next ==
    // write_index at once.
    snd->confirm_index = kRdpsndRingSize - 1;
    snd->slot = slot;
    snd->rdpc = ctx;
    *drv_ctx = snd;
    return 1;
}

void rdpsnd_close(void* drv_ctx) {
    auto* snd = static_cast<_rdpsnd_ctx*>(drv_ctx);
    rdpc_reassembly_free(&snd->in);
    delete snd;
}

int rdpsnd_consume_data(void* drv_ctx, const uint8_t* chunk_header, const uint8_t* data,
                        int length) {
    auto* snd = static_cast<_rdpsnd_ctx*>(drv_ctx);
    // 0 means the message is not complete yet: nothing to parse, and the chunk counts as handled.
    int r = rdpc_vchannel_reassemble_packet(&snd->in, chunk_header, data, length);
    if (r <= 0)
        return r < 0 ? r : 1;
    _safe_buffer message = snd->in.buffer;
    // After a Wave Info the whole next message is its Wave, with no PDU header to read.
    if (snd->wave_pending != RDPSND_NO_WAVE)
        return on_wave(snd, &message);
    while (sb_remaining(&message) > 0) {
        uint8_t type = 0, pad = 0;
        uint16_t body_size = 0;
        if (!sb_get_u8(&message, &type) || !sb_get_u8(&message, &pad) ||
            !sb_get_u16le(&message, &body_size))
            return -1;
        // A Wave Info is not cut to its BodySize: that size counts the wave, which comes in the
        // next message, so on_wave_info reads its 12 bytes straight from this one.
        if (type == SNDC_WAVE) {
            r = on_wave_info(snd, body_size, &message);
        } else {
            _safe_buffer body;
            if (!sb_get_child(&message, body_size, &body))
                return -1;
            switch (type) {
                case SNDC_FORMATS:
                    r = rdpsnd_process_formats(snd, &body);
                    break;
                case SNDC_TRAINING:
                    r = on_training(snd, &body);
                    break;
                case SNDC_SETVOLUME:
                    r = on_volume(snd, &body);
                    break;
                default:
                    r = 1;  // Close and the rest: nothing to do
                    break;
            }
        }
        if (r < 0)
            return r;
    }
    return 1;
}

int rdpsnd_process_formats(_rdpsnd_ctx* snd, _safe_buffer* body) {
    const _rdpc* ctx = snd->rdpc;
    // The driver is asked for a player once, before the body is checked; snd is the sound context
    // it later passes back to rdpc_sound_playback_done.
    if (!snd->initialised) {
        snd->initialised = 1;
        ctx->piodrv->init_audio(ctx->piodrv_ctx, snd);
    }
    uint16_t count = 0;
    // Skips the server's flags, volume, pitch and port (14 bytes) before the count, and last
    // block, version and pad (4) after it.
    if (!sb_skip(body, 14) || !sb_get_u16le(body, &count) || !sb_skip(body, 4))
        return -1;
    const uint8_t* best[3] = {};
    uint32_t best_rate[3] = {};
    for (uint16_t i = 0; i < count; ++i) {
        // Remembers where each format starts, so the chosen one can be read again after the loop.
        const uint8_t* start = sb_pointer(body);
        _rdpc_audio_format f;
        if (!read_format(body, &f) || !sb_skip(body, f.cbSize))
            return -1;
        const int c = format_class(f, ctx->audio_minimum_sample_rate);
        if (c < 0)
            continue;
        // Within a class the lowest nAvgBytesPerSec wins, and a tie keeps the earlier format.
        if (best[c] == nullptr || f.nAvgBytesPerSec < best_rate[c]) {
            best[c] = start;
            best_rate[c] = f.nAvgBytesPerSec;
        }
    }
    // The first class with a format, in the order ADPCM, A-law, PCM: a list with A-law and PCM
    // formats but no usable ADPCM one yields A-law.
    const uint8_t* const* chosen =
        std::find_if(best, best + 3, [](auto p) { return p != nullptr; });
    int format_length = 0;
    snd->format = {};
    // With no format chosen the reply announces none, and every later Wave Info fails the format
    // number check and is dropped.
    snd->format_count = 0;
    if (chosen != best + 3) {
        _safe_buffer s;
        sb_init_read(&s, const_cast<uint8_t*>(*chosen), kAudioFormatHeaderSize);
        read_format(&s, &snd->format);
        // The extra bytes were skipped over in the body, so they lie inside it.
        memcpy(snd->format.extra, *chosen + kAudioFormatHeaderSize, snd->format.cbSize);
        snd->format_count = 1;
        format_length = kAudioFormatHeaderSize + snd->format.cbSize;
    }
    uint8_t fixed[kFormatsFixedSize];
    _safe_buffer s;
    sb_init_write(&s, fixed, sizeof(fixed));
    sb_put_u32le(&s, kTsndCapsAlive | kTsndCapsVolume);
    sb_put_u32le(&s, 0xFFFFFFFF);  // dwVolume
    sb_put_u32le(&s, 0);           // dwPitch
    sb_put_u16le(&s, 0);           // wDGramPort
    sb_put_u16le(&s, static_cast<uint16_t>(snd->format_count));
    sb_put_u8(&s, 0);  // cLastBlockConfirmed
    sb_put_u16le(&s, kClientVersion);
    sb_put_u8(&s, 0);
    // The packed struct's first 18 + cbSize bytes are the AUDIO_FORMAT as sent on the wire.
    return send_pdu(snd, SNDC_FORMATS, fixed, sizeof(fixed),
                    {reinterpret_cast<const uint8_t*>(&snd->format), format_length});
}

int rdpc_sound_playback_done(void* sound_ctx, uint32_t played_packets) {
    auto* snd = static_cast<_rdpsnd_ctx*>(sound_ctx);
    for (;;) {
        // Walks on from the last confirmed entry; it stops at write_index, which holds no played
        // wave, or at a wave whose serial is above the played count.
        const int32_t next = (snd->confirm_index + 1) % kRdpsndRingSize;
        if (next == snd->write_index || snd->ring[next].serial > played_packets)
            return 1;
        snd->confirm_index = next;
        const _rdpsnd_wave& entry = snd->ring[next];
        uint8_t body[4];
        _safe_buffer s;
        sb_init_write(&s, body, sizeof(body));
        // The timestamp moves on by the time since the Wave Info arrived, kept in 16 bits: 1000
        // with 250 ms elapsed gives 1250.
        sb_put_u16le(&s, static_cast<uint16_t>(entry.wTimeStamp + (now_ms() - entry.arrival_ms)));
        sb_put_u8(&s, entry.cBlockNo);
        sb_put_u8(&s, 0);
        int r = send_pdu(snd, SNDC_WAVECONFIRM, body, sizeof(body));
        if (r < 0)
            return r;
    }
}
