// Plays the sound channel's waves through one OpenAL source with a queue of buffers, one buffer a
// packet, decoding Microsoft ADPCM and A-law itself. Runs on the thread that plays (the session's
// connect thread): queueAudio(), update() and the rest are called there only.
//
// While the source plays, update() must run every kUpdateInterval: the player asks its owner's
// timer factory for a repeating timer when it starts the source and drops the timer once the
// source has stopped. update() hands back the played buffers and counts them; the observer hears
// every change of the count.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include <AL/alc.h>

struct _rdpc_playback_packet;

namespace pellam {

class AudioStreamPlayback {
public:
    static constexpr std::chrono::milliseconds kUpdateInterval{100};
    // Makes a timer that calls `tick` every `interval` on the playing thread until the returned
    // handle is destroyed.
    using TimerFactory =
        std::function<std::shared_ptr<void>(std::chrono::milliseconds, std::function<void()>)>;

    // Opens the default output device. Without a factory nothing pumps the player on its own; the
    // owner then calls update().
    explicit AudioStreamPlayback(TimerFactory timers = {});
    ~AudioStreamPlayback();
    AudioStreamPlayback(const AudioStreamPlayback&) = delete;
    AudioStreamPlayback& operator=(const AudioStreamPlayback&) = delete;

    // False when no output device or source could be set up: packets are then dropped.
    bool hasSound() const { return m_hasSource; }

    // Decodes one packet into a buffer, queues it and starts the source. A packet that cannot be
    // played is dropped and counted as played once the packets queued before it have played.
    void queueAudio(const _rdpc_playback_packet& packet);
    void setVolume(float gain);
    // Takes back the buffers the source has played and counts them (with the dropped packets
    // that followed them); stops the pump once the source has stopped.
    void update();

    unsigned playedPackets() const { return m_playedPackets; }
    void setPlayedPackets(unsigned count);
    // Called with the new count whenever playedPackets changes (never from the destructor).
    void observePlayedPackets(std::function<void(unsigned)> observer);
    bool isUpdateScheduled() const { return m_updateTimer != nullptr; }

private:
    static constexpr int kMaxQueued = 64;
    static constexpr int kMaxSamples = 32767;

    void initOpenAL();
    bool makeCurrent() const;
    bool queueSamples(const void* samples, int bytes, int format, int rate);
    void dropPacket();
    unsigned reclaimProcessed();
    void startSource();

    TimerFactory m_timers;
    ALCdevice* m_device = nullptr;
    ALCcontext* m_context = nullptr;
    unsigned m_source = 0;
    bool m_hasSource = false;
    unsigned m_playedPackets = 0;
    std::function<void(unsigned)> m_observer;
    std::shared_ptr<void> m_updateTimer;
    // The queued buffers in order, each with the number of dropped packets that came after it.
    std::array<unsigned, kMaxQueued> m_dropsAfter{};
    int m_queueHead = 0;
    int m_queued = 0;
    unsigned m_pendingCredit = 0;  // played or dropped packets not yet added to the count
    std::array<int16_t, kMaxSamples + 1> m_samples{};
};

}  // namespace pellam
