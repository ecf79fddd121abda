// AudioStreamPlayback through OpenAL Soft's wave backend, which writes what it would play to a WAV
// file: the test reads the file back with libsndfile and checks its rate and samples.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "audio_wav_fixture.h"
#include "rdp/AdpcmDecode.h"
#include "rdp/AudioStreamPlayback.h"
#include "support/TestSupport.h"

namespace {

using namespace pellam::test;
using pellam::AudioStreamPlayback;

constexpr int kRate = 8000;

// Points OpenAL Soft at its wave backend writing mono 16-bit at kRate, with nothing in the way
// of the samples (no dithering, limiter or resampling). The library reads its configuration once
// per process, so every test's device writes the same file; it is complete once the device closes.
const std::string& waveOutput() {
    static const TempDir dir;
    static const std::string wav = [] {
        const std::string out = dir.file("out.wav");
        const std::string conf = dir.file("alsoft.conf");
        std::ofstream(conf) << "[general]\ndrivers = wave\nchannels = mono\nsample-type = int16\n"
                            << "frequency = " << kRate << "\nresampler = point\ndither = false\n"
                            << "output-limiter = false\nhrtf = false\n[wave]\nfile = " << out
                            << "\n";
        setenv("ALSOFT_CONF", conf.c_str(), 1);
        setenv("ALSOFT_DRIVERS", "wave", 1);
        return out;
    }();
    return wav;
}

_rdpc_audio_format format(uint16_t tag, uint16_t channels, uint16_t align, uint16_t bits) {
    _rdpc_audio_format f{};
    f.wFormatTag = tag;
    f.nChannels = channels;
    f.nSamplesPerSec = kRate;
    f.nBlockAlign = align;
    f.wBitsPerSample = bits;
    return f;
}

// Pumps the player until `count` packets have played, as the owner's timer would.
bool playUntil(AudioStreamPlayback& player, unsigned count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (player.playedPackets() < count && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(AudioStreamPlayback::kUpdateInterval);
        player.update();
    }
    return player.playedPackets() >= count;
}

// Finds `expected` in `written`, which holds the device's whole output: silence (exact zeros)
// wherever no packet played, each packet at a constant gain for the source's distance. A packet
// can start only where a silence ends, however late the device got to it; the best such start,
// the gain there, and how far the scaled samples stray.
struct Fit {
    size_t offset = 0;
    double gain = 0;
    double worst = 1e9;
};
Fit fit(const std::vector<int16_t>& written, const std::vector<int16_t>& expected) {
    Fit best;
    for (size_t offset = 0; offset + expected.size() <= written.size(); ++offset) {
        if (written[offset] == 0 || (offset > 0 && written[offset - 1] != 0))
            continue;
        double xy = 0, xx = 0;
        for (size_t i = 0; i < expected.size(); ++i) {
            xy += double(expected[i]) * written[offset + i];
            xx += double(expected[i]) * expected[i];
        }
        const double gain = xy / xx;
        double worst = 0;
        for (size_t i = 0; i < expected.size() && worst < best.worst; ++i)
            worst = std::max(worst, std::abs(gain * expected[i] - written[offset + i]));
        if (worst < best.worst)
            best = {offset, gain, worst};
    }
    return best;
}

TEST(AudioPlayback, PlaysALawAndAdpcmThroughTheDevice) {
    TempDir dir;
    const std::string& out = waveOutput();

    // The packets: A-law and Microsoft ADPCM as libsndfile encodes them.
    const std::vector<int16_t> signal = testSignal(4000, 1, kRate);
    const std::string alaw_path = dir.file("alaw.wav"), adpcm_path = dir.file("adpcm.wav");
    ASSERT_TRUE(writeWav(alaw_path, SF_FORMAT_ALAW, 1, kRate, signal));
    ASSERT_TRUE(writeWav(adpcm_path, SF_FORMAT_MS_ADPCM, 1, kRate, signal));
    WavFile alaw, adpcm;
    ASSERT_TRUE(readRiff(alaw_path, &alaw));
    ASSERT_TRUE(readRiff(adpcm_path, &adpcm));
    const int blocks = static_cast<int>(adpcm.data.size()) / adpcm.format.nBlockAlign;
    adpcm.data.resize(static_cast<size_t>(blocks) * adpcm.format.nBlockAlign);
    std::vector<int16_t> alaw_samples = readWithSndfile(alaw_path);

    std::vector<std::pair<std::chrono::milliseconds, bool>> timers;
    unsigned observed = 0;
    {
        AudioStreamPlayback player([&](std::chrono::milliseconds interval, std::function<void()>) {
            timers.emplace_back(interval, true);
            const size_t index = timers.size() - 1;
            return std::shared_ptr<void>(new int(0), [&timers, index](void* p) {
                delete static_cast<int*>(p);
                timers[index].second = false;
            });
        });
        ASSERT_TRUE(player.hasSound());
        player.observePlayedPackets([&](unsigned n) { observed = n; });
        player.queueAudio(
            {&alaw.format, alaw.data.data(), static_cast<uint32_t>(alaw.data.size())});
        ASSERT_EQ(1u, timers.size()) << "the pump starts with the source";
        EXPECT_EQ(AudioStreamPlayback::kUpdateInterval, timers[0].first);
        ASSERT_TRUE(playUntil(player, 1));
        EXPECT_EQ(1u, observed);
        EXPECT_FALSE(player.isUpdateScheduled()) << "the pump stops with the source";
        EXPECT_FALSE(timers[0].second);

        player.queueAudio(
            {&adpcm.format, adpcm.data.data(), static_cast<uint32_t>(adpcm.data.size())});
        EXPECT_EQ(2u, timers.size()) << "and starts again with the next packet";
        ASSERT_TRUE(playUntil(player, 2));
    }  // closing the device finishes the file

    SF_INFO info{};
    const std::vector<int16_t> written = readWithSndfile(out, &info);
    EXPECT_EQ(kRate, info.samplerate);
    EXPECT_EQ(1, info.channels);

    std::vector<int16_t> adpcm_samples(static_cast<size_t>(blocks) * 500);
    ASSERT_EQ(static_cast<int>(adpcm_samples.size()),
              DecompressMSADPCM(adpcm.data, adpcm_samples, adpcm.format.nBlockAlign, blocks, 1));
    for (const auto& [name, expected] :
         {std::pair{"A-law", &alaw_samples}, std::pair{"ADPCM", &adpcm_samples}}) {
        SCOPED_TRACE(name);
        const Fit f = fit(written, *expected);
        EXPECT_GT(f.gain, 0.1);
        EXPECT_LT(f.worst, 3.0) << "every sample played, in order, at the source's gain";
    }
}

TEST(AudioPlayback, DroppedPacketsCountAsPlayedInTurn) {
    waveOutput();
    AudioStreamPlayback player;  // pumped by hand
    ASSERT_TRUE(player.hasSound());
    std::vector<unsigned> counts;
    player.observePlayedPackets([&](unsigned n) { counts.push_back(n); });

    const _rdpc_audio_format pcm = format(WAVE_FORMAT_PCM, 1, 2, 16);
    _rdpc_audio_format adpcm = format(WAVE_FORMAT_ADPCM, 1, 256, 4);
    adpcm.cbSize = 32;
    adpcm.extra[0] = 0xF4;  // 500 samples per block
    adpcm.extra[1] = 0x01;
    const _rdpc_audio_format gsm = format(0x31, 1, 65, 0);
    const std::vector<uint8_t> tone(2 * kRate, 0x10);  // a second
    const std::vector<uint8_t> bytes(300, 0);

    // Nothing queued yet: a dropped packet counts at the next update.
    player.queueAudio({&gsm, bytes.data(), 65});
    player.update();
    EXPECT_EQ(std::vector<unsigned>{1}, counts);

    // Dropped packets behind a playing one count when it has played, never before it: however
    // late the updates come, the count goes from 1 to 4 (the first tone and the two drops behind
    // it) and then to 5, or from 1 to 5 at once.
    player.queueAudio({&pcm, tone.data(), static_cast<uint32_t>(tone.size())});
    player.queueAudio({&adpcm, bytes.data(), 300});  // not a whole number of blocks
    player.queueAudio({&gsm, bytes.data(), 65});     // a format the player does not play
    player.queueAudio({&pcm, tone.data(), static_cast<uint32_t>(tone.size())});
    player.update();
    ASSERT_TRUE(playUntil(player, 5));
    EXPECT_EQ(5u, player.playedPackets());
    for (unsigned count : counts)
        EXPECT_TRUE(count == 1 || count == 4 || count == 5) << "counted out of turn: " << count;
}

}  // namespace
