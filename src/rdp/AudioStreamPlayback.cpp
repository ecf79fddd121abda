/*
 * Plays each sound packet as one OpenAL buffer on a single source. queueAudio decodes into
 * m_samples, and queueSamples queues the buffer and takes the next slot of the m_dropsAfter ring.
 * dropPacket credits an unplayable packet to the newest queued buffer, or to m_pendingCredit when
 * none is queued. startSource plays the source and gets the update timer. update() then unqueues
 * the played buffers, adds each one's credit and reports the new total. The context is made
 * current before any AL work because it is shared by the whole process.
 */
#include "rdp/AudioStreamPlayback.h"

#include <utility>

#include <AL/al.h>

#include "rdp/ALawDecode.h"
#include "rdp/AdpcmDecode.h"
#include "rdp/RDPAudio.h"

namespace pellam {

AudioStreamPlayback::AudioStreamPlayback(TimerFactory timers) : m_timers(std::move(timers)) {
    initOpenAL();
}

AudioStreamPlayback::~AudioStreamPlayback() {
    // Dropping the timer first means no tick runs during teardown.
    m_updateTimer.reset();
    // The source is stopped first so that every queued buffer can be unqueued and deleted before
    // the source goes.
    if (m_hasSource && makeCurrent()) {
        alSourceStop(m_source);
        ALint queued = 0;
        alGetSourcei(m_source, AL_BUFFERS_QUEUED, &queued);
        for (ALint i = 0; i < queued; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(m_source, 1, &buffer);
            if (alGetError() != AL_NO_ERROR)
                break;
            alDeleteBuffers(1, &buffer);
        }
        alDeleteSources(1, &m_source);
    }
    if (m_context != nullptr) {
        // The context is released before it is destroyed if it is still current.
        if (alcGetCurrentContext() == m_context)
            alcMakeContextCurrent(nullptr);
        alcDestroyContext(m_context);
    }
    if (m_device != nullptr)
        alcCloseDevice(m_device);
}

void AudioStreamPlayback::initOpenAL() {
    m_device = alcOpenDevice(nullptr);
    if (m_device == nullptr)
        return;
    m_context = alcCreateContext(m_device, nullptr);
    if (m_context == nullptr || !makeCurrent())
        return;
    // Clears any earlier error, so the check that follows sees only alGenSources.
    alGetError();
    alGenSources(1, &m_source);
    if (alGetError() != AL_NO_ERROR)
        return;
    const ALfloat sourcePosition[3] = {0.0f, -70.0f, 25.0f};
    const ALfloat listenerPosition[3] = {0.0f, 0.0f, 0.0f};
    alSourcefv(m_source, AL_POSITION, sourcePosition);
    alSourcef(m_source, AL_REFERENCE_DISTANCE, 50.0f);
    alListenerfv(AL_POSITION, listenerPosition);
    alSourcei(m_source, AL_LOOPING, AL_FALSE);
    alSourcef(m_source, AL_GAIN, 1.0f);
    // One check after all the settings catches a failure in any of them.
    m_hasSource = alGetError() == AL_NO_ERROR;
    if (!m_hasSource)
        alDeleteSources(1, &m_source);
}

// The context is current for the whole process; another session's player may have taken it.
bool AudioStreamPlayback::makeCurrent() const {
    return m_context != nullptr &&
           (alcGetCurrentContext() == m_context || alcMakeContextCurrent(m_context) == ALC_TRUE);
}

void AudioStreamPlayback::queueAudio(const _rdpc_playback_packet& packet) {
    // With no source, or with all 64 slots taken, the packet is still counted, so the
    // confirmations stay in order.
    if (!m_hasSource || !makeCurrent() || m_queued == kMaxQueued) {
        dropPacket();
        return;
    }
    m_pendingCredit += reclaimProcessed();  // a stopped source must not replay old buffers
    const _rdpc_audio_format& f = *packet.format;
    const int channels = f.nChannels;
    const ALenum mono16 = AL_FORMAT_MONO16, stereo16 = AL_FORMAT_STEREO16;
    const int rate = static_cast<int>(f.nSamplesPerSec);
    bool queued = false;
    switch (f.wFormatTag) {
        case WAVE_FORMAT_ADPCM: {
            const int block_align = f.nBlockAlign;
            // Samples per block, little-endian, from the format's extra bytes. For example,
            // block_align 1024, mono, 4 bits: (1024 - 7) * 8 / 4 + 2 = 2036, which matches what
            // DecompressMSADPCM works out.
            const int per_block = f.extra[0] | (f.extra[1] << 8);
            if ((channels != 1 && channels != 2) || f.wBitsPerSample == 0 || block_align == 0 ||
                f.cbSize < 2 ||
                per_block != (block_align - 7 * channels) * 8 / (channels * f.wBitsPerSample) + 2 ||
                packet.length % static_cast<uint32_t>(block_align) != 0)
                break;
            const int blocks = static_cast<int>(packet.length / static_cast<uint32_t>(block_align));
            // The decoded samples must fit m_samples. For example, 16 mono blocks of 2036 give
            // 32576 samples and pass, while 17 blocks give 34612 and are dropped.
            if (static_cast<int64_t>(per_block) * channels * blocks > kMaxSamples)
                break;
            const int n = DecompressMSADPCM({packet.data, packet.length}, m_samples, block_align,
                                            blocks, channels);
            // n counts 16-bit samples, so the buffer takes n * 2 bytes.
            queued = n > 0 &&
                     queueSamples(m_samples.data(), n * 2, channels == 1 ? mono16 : stereo16, rate);
            break;
        }
        case WAVE_FORMAT_ALAW: {
            // A-law gives one sample per byte.
            if (packet.length > kMaxSamples)
                break;
            const int n = decode_alaw({packet.data, packet.length}, m_samples);
            queued = queueSamples(m_samples.data(), n * 2, channels == 1 ? mono16 : stereo16, rate);
            break;
        }
        case WAVE_FORMAT_PCM: {
            const bool eight = f.wBitsPerSample == 8;
            const ALenum format = channels == 1 ? (eight ? AL_FORMAT_MONO8 : mono16)
                                                : (eight ? AL_FORMAT_STEREO8 : stereo16);
            // PCM is queued as it came, so its length in bytes is the buffer size.
            queued = queueSamples(packet.data, static_cast<int>(packet.length), format, rate);
            break;
        }
        default:
            break;
    }
    if (!queued) {
        dropPacket();
        return;
    }
    startSource();
}

bool AudioStreamPlayback::queueSamples(const void* samples, int bytes, int format, int rate) {
    if (bytes <= 0 || rate <= 0)
        return false;
    alGetError();
    ALuint buffer = 0;
    alGenBuffers(1, &buffer);
    if (alGetError() != AL_NO_ERROR)
        return false;
    alBufferData(buffer, format, samples, bytes, rate);
    if (alGetError() == AL_NO_ERROR) {
        alSourceQueueBuffers(m_source, 1, &buffer);
        if (alGetError() == AL_NO_ERROR) {
            // The new buffer goes at the tail of the ring, with no drops after it yet. For
            // example, head 62 with 3 queued gives slot 1.
            m_dropsAfter[static_cast<size_t>((m_queueHead + m_queued) % kMaxQueued)] = 0;
            ++m_queued;
            return true;
        }
    }
    alDeleteBuffers(1, &buffer);
    return false;
}

// A dropped packet counts as played once everything queued before it has played, so that the
// server's confirmations stay in step with the waves it sent.
void AudioStreamPlayback::dropPacket() {
    // With nothing queued, the drop is reported at the next update; otherwise it waits for the
    // newest buffer to play.
    if (m_queued == 0)
        ++m_pendingCredit;
    else
        ++m_dropsAfter[static_cast<size_t>((m_queueHead + m_queued - 1) % kMaxQueued)];
}

unsigned AudioStreamPlayback::reclaimProcessed() {
    if (!m_hasSource || !makeCurrent())
        return 0;
    ALint processed = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &processed);
    unsigned played = 0;
    // Buffers come back in queue order from the head. Each one is worth 1 plus the drops recorded
    // after it.
    for (ALint i = 0; i < processed && m_queued > 0; ++i) {
        ALuint buffer = 0;
        alGetError();
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR)
            break;
        alDeleteBuffers(1, &buffer);
        played += 1 + m_dropsAfter[static_cast<size_t>(m_queueHead)];
        m_queueHead = (m_queueHead + 1) % kMaxQueued;
        --m_queued;
    }
    return played;
}

void AudioStreamPlayback::startSource() {
    ALint state = 0;
    alGetSourcei(m_source, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING)
        return;
    alSourcePlay(m_source);
    // A source that had run dry is played again. The timer is made only when none is held, so
    // there is one pump at a time.
    if (!m_updateTimer && m_timers)
        m_updateTimer = m_timers(kUpdateInterval, [this] { update(); });
}

void AudioStreamPlayback::update() {
    // The pending credit is taken and zeroed in one step, so no credit is counted twice.
    const unsigned played = reclaimProcessed() + std::exchange(m_pendingCredit, 0u);
    if (m_updateTimer) {
        ALint state = AL_STOPPED;
        if (m_hasSource && makeCurrent())
            alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        // The final tick still counts what played; the next startSource makes a new timer.
        if (state != AL_PLAYING)
            m_updateTimer.reset();
    }
    if (played > 0)
        setPlayedPackets(m_playedPackets + played);
}

void AudioStreamPlayback::setVolume(float gain) {
    if (m_hasSource && makeCurrent())
        alSourcef(m_source, AL_GAIN, gain);
}

void AudioStreamPlayback::setPlayedPackets(unsigned count) {
    if (count == m_playedPackets)
        return;
    m_playedPackets = count;
    if (m_observer)
        m_observer(count);
}

void AudioStreamPlayback::observePlayedPackets(std::function<void(unsigned)> observer) {
    m_observer = std::move(observer);
}

}  // namespace pellam
