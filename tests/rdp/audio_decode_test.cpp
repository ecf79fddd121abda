// Microsoft ADPCM and A-law decoding against files encoded by libsndfile, decoded by our code and
// by libsndfile's own decoder.
#include <algorithm>

#include <gtest/gtest.h>

#include "audio_wav_fixture.h"
#include "rdp/ALawDecode.h"
#include "rdp/AdpcmDecode.h"
#include "support/TestSupport.h"

namespace {

using namespace pellam::test;

using pellam::test::TempDir;

TEST(AudioDecode, MicrosoftAdpcmMatchesAnIndependentDecoder) {
    const struct {
        int channels;
        int rate;
    } kCases[] = {{1, 8000}, {2, 22050}, {1, 44100}};
    TempDir dir;
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        const std::string path = dir.file("adpcm.wav");
        const std::vector<int16_t> signal = testSignal(5000, c.channels, c.rate);
        ASSERT_TRUE(writeWav(path, SF_FORMAT_MS_ADPCM, c.channels, c.rate, signal));
        WavFile wav;
        ASSERT_TRUE(readRiff(path, &wav));
        ASSERT_EQ(WAVE_FORMAT_ADPCM, wav.format.wFormatTag);
        ASSERT_EQ(c.channels, wav.format.nChannels);
        const int align = wav.format.nBlockAlign;
        const int per_block = wav.format.extra[0] | (wav.format.extra[1] << 8);
        EXPECT_EQ((align - 7 * c.channels) * 8 / (c.channels * 4) + 2, per_block)
            << "the samples-per-block rule the player checks";
        const int blocks = static_cast<int>(wav.data.size()) / align;

        std::vector<int16_t> ours(static_cast<size_t>(blocks) * per_block * c.channels);
        const int n = DecompressMSADPCM(wav.data, ours, align, blocks, c.channels);
        ASSERT_EQ(static_cast<int>(ours.size()), n);
        const std::vector<int16_t> theirs = readWithSndfile(path);
        // libsndfile may count the padding of the last block as samples.
        ASSERT_GE(theirs.size(), signal.size());
        ASSERT_GE(ours.size(), signal.size());
        const size_t common = std::min(theirs.size(), ours.size());
        EXPECT_TRUE(
            std::equal(theirs.begin(), theirs.begin() + static_cast<long>(common), ours.begin()));
        // And it is the signal, give or take the codec's error.
        double error = 0, power = 0;
        for (size_t i = 0; i < signal.size(); ++i) {
            error += std::pow(ours[i] - signal[i], 2);
            power += std::pow(signal[i], 2);
        }
        EXPECT_GT(10 * std::log10(power / error), 15.0) << "signal-to-noise ratio in dB";
    }
}

TEST(AudioDecode, AdpcmBlockRules) {
    TempDir dir;
    const std::string path = dir.file("adpcm.wav");
    ASSERT_TRUE(writeWav(path, SF_FORMAT_MS_ADPCM, 1, 8000, testSignal(2000, 1, 8000)));
    WavFile wav;
    ASSERT_TRUE(readRiff(path, &wav));
    const int align = wav.format.nBlockAlign;
    const int per_block = wav.format.extra[0] | (wav.format.extra[1] << 8);
    std::vector<int16_t> out(static_cast<size_t>(per_block) * 4);

    // A predictor index above 6 ends the decoding at that block.
    std::vector<uint8_t> bad = wav.data;
    bad[static_cast<size_t>(2 * align)] = 7;
    EXPECT_EQ(2 * per_block, DecompressMSADPCM(bad, out, align, 4, 1));
    // A block that keeps asking for bigger steps saturates instead of overflowing (2026-12-14
    // fuzz/rdpchan: the step grew past an int).
    std::vector<uint8_t> loud(static_cast<size_t>(align), 0x77);
    loud[0] = 0;
    loud[1] = 0xFF;  // delta 0x7FFF
    loud[2] = 0x7F;
    std::fill(loud.begin() + 3, loud.begin() + 7, 0);  // both first samples 0
    ASSERT_EQ(per_block, DecompressMSADPCM(loud, out, align, 1, 1));
    EXPECT_TRUE(std::all_of(out.begin() + 2, out.begin() + per_block,
                            [](int16_t v) { return v == 32767; }));
    // Output room for two blocks only: two decoded.
    EXPECT_EQ(2 * per_block,
              DecompressMSADPCM(wav.data, std::span(out).first(2 * per_block + 1), align, 4, 1));
    // Blocks the input does not hold, or a block too small for its header: nothing.
    EXPECT_EQ(0, DecompressMSADPCM(std::span(wav.data).first(static_cast<size_t>(align)), out,
                                   align, 2, 1));
    EXPECT_EQ(0, DecompressMSADPCM(wav.data, out, 6, 1, 1));
    EXPECT_EQ(0, DecompressMSADPCM(wav.data, out, align, 1, 3));
}

TEST(AudioDecode, ALawMatchesAnIndependentDecoderForEveryCode) {
    TempDir dir;
    const std::string path = dir.file("alaw.wav");
    ASSERT_TRUE(writeWav(path, SF_FORMAT_ALAW, 1, 8000, testSignal(4000, 1, 8000)));
    WavFile wav;
    ASSERT_TRUE(readRiff(path, &wav));
    ASSERT_EQ(WAVE_FORMAT_ALAW, wav.format.wFormatTag);
    // Every one of the 256 codes, decoded by both, through a file of all of them.
    std::vector<uint8_t> codes(256);
    for (int i = 0; i < 256; ++i) codes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    wav.data.insert(wav.data.end(), codes.begin(), codes.end());

    std::vector<int16_t> ours(wav.data.size());
    ASSERT_EQ(static_cast<int>(wav.data.size()), decode_alaw(wav.data, ours));
    std::vector<int16_t> theirs = readWithSndfile(path);
    ASSERT_EQ(4000u, theirs.size());
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin()));

    // The table's fixed points (ITU-T G.711): 0xD5 is the smallest positive step, 0x2A the
    // largest negative one.
    EXPECT_EQ(8, alaw_to_linear(0xD5));
    EXPECT_EQ(-8, alaw_to_linear(0x55));
    EXPECT_EQ(32256, alaw_to_linear(0xAA));
    EXPECT_EQ(-32256, alaw_to_linear(0x2A));
    EXPECT_EQ(0, decode_alaw(codes, std::span(ours).first(255)));
}

}  // namespace
