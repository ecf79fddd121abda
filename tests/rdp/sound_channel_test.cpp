// The sound channel against scripted server PDUs on an active, encrypted session: format
// negotiation, training, volume, Wave Info and Wave, and the Wave Confirms.
#include <gtest/gtest.h>

#include "vchan_test_fixture.h"

namespace {

using namespace pellam::test;

// Wraps a body in the 4-byte sound PDU header: the type, a zero pad byte and BodySize as the
// body's length, so sndPdu(0x06, four bytes) gives 06 00 04 00 and then those bytes.
Bytes sndPdu(uint8_t type, const Bytes& body) {
    Bytes b{type, 0};
    putU16le(b, static_cast<uint16_t>(body.size()));
    append(b, body);
    return b;
}

// One audio format in its wire order; avg is the bytes per second that the negotiation cases use
// to rank formats of one tag, and the length of extra is written as cbSize.
struct Format {
    uint16_t tag, channels;
    uint32_t rate, avg;
    uint16_t align, bits;
    Bytes extra;
};

Bytes formatBytes(const Format& f) {
    Bytes b;
    putU16le(b, f.tag);
    putU16le(b, f.channels);
    putU32le(b, f.rate);
    putU32le(b, f.avg);
    putU16le(b, f.align);
    putU16le(b, f.bits);
    putU16le(b, static_cast<uint16_t>(f.extra.size()));
    append(b, f.extra);
    return b;
}

// The server's Formats PDU (type 0x07) is 14 bytes, the format count, 4 more bytes and then each
// format; the count comes from the list itself, so the two always agree.
Bytes serverFormats(const std::vector<Format>& formats) {
    Bytes body = hexBytes("00000000 00000000 00000000 0000");
    putU16le(body, static_cast<uint16_t>(formats.size()));
    append(body, hexBytes("00 0500 00"));
    for (const Format& f : formats) append(body, formatBytes(f));
    return sndPdu(0x07, body);
}

// ADPCM extra bytes: wSamplesPerBlock, wNumCoef 7 and the seven coefficient pairs (32 bytes).
Bytes adpcmExtra(uint16_t samples_per_block) {
    Bytes b;
    putU16le(b, samples_per_block);
    append(b, hexBytes("0700 0001 0000 0002 00ff 0000 0000 c000 4000 f000 0000 cc01 30ff "
                       "8801 18ff"));
    return b;
}

// The avg values decide ties within a tag: kAdpcm11's 5600 is below kAdpcm22's 22311, which is why
// the 11,025-Hz ADPCM wins in the cases below.
const Format kPcm44 = {1, 2, 44100, 176400, 4, 16, {}};
const Format kAlaw8 = {6, 1, 8000, 8000, 1, 8, {}};
const Format kAdpcm22 = {2, 2, 22050, 22311, 1024, 4, adpcmExtra(1012)};
const Format kAdpcm11 = {2, 1, 11025, 5600, 256, 4, adpcmExtra(500)};

// The client's Formats reply: its 20 fixed bytes, then the chosen format if any.
Bytes clientFormats(const Format* chosen) {
    Bytes body = hexBytes("03000000 ffffffff 00000000 0000");
    putU16le(body, chosen ? 1 : 0);
    append(body, hexBytes("00 0500 00"));
    if (chosen)
        append(body, formatBytes(*chosen));
    // The chunk total is the body plus the 4-byte header that sndPdu adds, and 0x03 sends it as
    // one first-and-last chunk; with no format the body is 20 bytes and the total 24.
    return chunk(static_cast<uint32_t>(body.size() + 4), 0x03, sndPdu(0x07, body));
}

// audio_type 1 registers three channels, so the sound channel is ids[1], 1005; the constructor
// opens the session, and no client PDUs are left recorded from connecting.
struct SoundSession : ChannelSession {
    explicit SoundSession(uint32_t minimum_rate = 0) : ChannelSession(1, minimum_rate) { open(); }
    // Drains the client's channel PDUs since the last call and fails the test if any went to
    // another channel; each body keeps its 8-byte chunk header.
    std::vector<Bytes> sentOnSound() {
        std::vector<Bytes> out;
        for (auto& [channel, body] : openChannelPdus()) {
            EXPECT_EQ(soundChannel(), channel);
            out.push_back(body);
        }
        return out;
    }
    // Negotiates A-law 8 kHz.
    void negotiate() {
        ASSERT_EQ(1, sendMessage(soundChannel(), serverFormats({kAlaw8})));
        // Drops the client's Formats reply so that later checks see only what follows negotiation.
        sentOnSound();
    }
    // A Wave Info for `length` wave bytes, then the Wave (its first four bytes travel in the
    // Wave Info), as the server sends them.
    int wave(uint16_t time_stamp, uint8_t block, const Bytes& data, uint16_t format_no = 0) {
        Bytes info;
        putU16le(info, time_stamp);
        putU16le(info, format_no);
        info.push_back(block);
        append(info, {0, 0, 0});
        // data must hold at least four bytes, because the first four travel in the Wave Info.
        append(info, Bytes(data.begin(), data.begin() + 4));
        Bytes pdu{0x02, 0};
        // BodySize is the 8 Wave Info bytes ahead of the data plus the whole wave: 100 data bytes
        // give 108, the 0x6c written by hand further down.
        putU16le(pdu, static_cast<uint16_t>(data.size() + 8));
        append(pdu, info);
        int r = sendMessage(soundChannel(), pdu);
        // A refused Wave Info returns its result without sending the Wave.
        if (r != 1)
            return r;
        // The Wave's first four bytes are placeholders, since their data already went in the Wave
        // Info.
        Bytes w = Bytes{0, 0, 0, 0} + Bytes(data.begin() + 4, data.end());
        return sendMessage(soundChannel(), w);
    }
};

TEST(SoundChannel, NegotiationChoosesAdpcmThenALawThenPcm) {
    // Each flawed variant gets avg 100, below everything else offered, so it would win if it were
    // not refused.
    Format adpcm_bad_channels = kAdpcm11;
    adpcm_bad_channels.channels = 3;
    adpcm_bad_channels.avg = 100;
    Format adpcm_no_bits = kAdpcm11;
    adpcm_no_bits.bits = 0;
    adpcm_no_bits.avg = 100;
    Format adpcm_no_align = kAdpcm11;
    adpcm_no_align.align = 0;
    adpcm_no_align.avg = 100;
    Format adpcm_short_extra = kAdpcm11;
    adpcm_short_extra.extra = {0xF4};
    adpcm_short_extra.avg = 100;
    Format adpcm_cb48 = kAdpcm11;
    adpcm_cb48.extra = Bytes(48, 0);
    adpcm_cb48.avg = 100;
    Format adpcm_cb47 = adpcm_cb48;
    // The 32 ADPCM extra bytes plus 15 zeros give cbSize 47, one below the refused 48.
    adpcm_cb47.extra = adpcmExtra(500) + Bytes(15, 0);
    Format alaw_cheaper = kAlaw8;
    alaw_cheaper.avg = 7000;
    const Format kGsm = {0x31, 1, 8000, 1625, 65, 0, {0x40, 0x01}};

    const struct {
        const char* why;
        uint32_t minimum_rate;
        std::vector<Format> offered;
        const Format* chosen;
    } kCases[] = {
        {"the 11,025-Hz ADPCM format wins at a minimum of 11,000",
         11000,
         {kPcm44, kAlaw8, kAdpcm22, kAdpcm11},
         &kAdpcm11},
        {"without a minimum the cheaper ADPCM still wins", 0, {kAdpcm22, kAdpcm11}, &kAdpcm11},
        {"high quality and only 11,025-Hz formats: none", 16000, {kAdpcm11, kAlaw8}, nullptr},
        {"A-law before PCM", 0, {kPcm44, kAlaw8}, &kAlaw8},
        {"the cheaper of two A-law formats", 0, {kAlaw8, alaw_cheaper}, &alaw_cheaper},
        {"PCM alone", 0, {kPcm44}, &kPcm44},
        {"unknown tags are ignored", 0, {kGsm}, nullptr},
        {"cbSize 48 is never chosen", 0, {kAlaw8, adpcm_cb48}, &kAlaw8},
        {"cbSize 47 is", 0, {kAlaw8, adpcm_cb47}, &adpcm_cb47},
        {"three channels refused", 0, {kAlaw8, adpcm_bad_channels}, &kAlaw8},
        {"zero bits per sample refused", 0, {kAlaw8, adpcm_no_bits}, &kAlaw8},
        {"zero block align refused", 0, {kAlaw8, adpcm_no_align}, &kAlaw8},
        {"ADPCM without room for its samples per block refused",
         0,
         {kAlaw8, adpcm_short_extra},
         &kAlaw8},
    };
    // Each case needs a fresh session; even when nothing is chosen, the player is set up once and
    // a reply with a zero count goes back.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.why);
        SoundSession s(c.minimum_rate);
        ASSERT_EQ(1, s.sendMessage(s.soundChannel(), serverFormats(c.offered)));
        EXPECT_EQ(1, s.channels.init_audio_calls);
        EXPECT_NE(nullptr, s.channels.sound_ctx);
        EXPECT_EQ(std::vector<Bytes>{clientFormats(c.chosen)}, s.sentOnSound());
    }
}

TEST(SoundChannel, MalformedFormatsAreRefused) {
    SoundSession s;
    Bytes cut = serverFormats({kAdpcm11});
    // Dropping the last byte and rewriting BodySize's low byte keeps the header in line with the
    // shorter body, so only the format list runs short: 73 bytes in all, BodySize 69.
    cut.resize(cut.size() - 1);
    cut[2] = static_cast<uint8_t>(cut.size() - 4);
    EXPECT_EQ(1, s.sendMessage(s.soundChannel(), cut)) << "the session goes on";
    EXPECT_TRUE(s.sentOnSound().empty());
}

TEST(SoundChannel, TrainingIsEchoedAndVolumeReachesThePlayer) {
    SoundSession s;
    // A Volume (0x03) before any formats is not passed on, since there is no player yet.
    ASSERT_EQ(1, s.sendMessage(s.soundChannel(), sndPdu(0x03, hexBytes("ffff0080"))));
    EXPECT_TRUE(s.channels.volumes.empty()) << "no player before the formats";
    s.negotiate();
    // The client echoes the four Training body bytes under its own 0x06 header with BodySize 4.
    ASSERT_EQ(1, s.sendMessage(s.soundChannel(), sndPdu(0x06, hexBytes("3412 0004"))));
    EXPECT_EQ(std::vector<Bytes>{chunk(8, 0x03, hexBytes("0600 0400 3412 0004"))}, s.sentOnSound());
    // 0xFFFF on the left becomes 1.0 and 0x8000 on the right about 0.5.
    ASSERT_EQ(1, s.sendMessage(s.soundChannel(), sndPdu(0x03, hexBytes("ffff0080"))));
    ASSERT_EQ(1u, s.channels.volumes.size());
    EXPECT_FLOAT_EQ(1.0f, s.channels.volumes[0].first);
    EXPECT_NEAR(0.5f, s.channels.volumes[0].second, 0.001f);
    // Too short for their bodies: refused, nothing sent.
    EXPECT_EQ(1, s.sendMessage(s.soundChannel(), sndPdu(0x06, hexBytes("3412"))));
    EXPECT_EQ(1, s.sendMessage(s.soundChannel(), sndPdu(0x03, hexBytes("ffff"))));
    EXPECT_TRUE(s.sentOnSound().empty());
    EXPECT_EQ(1u, s.channels.volumes.size());
}

TEST(SoundChannel, WaveIsPlayedAndConfirmedOncePlayed) {
    SoundSession s;
    s.negotiate();
    Bytes data(100);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i + 1);
    // The Wave arrives in two chunks.
    Bytes info = hexBytes("0200 6c00 1000 0000 07 000000") + Bytes(data.begin(), data.begin() + 4);
    ASSERT_EQ(1, s.sendMessage(s.soundChannel(), info));
    Bytes w = Bytes{0, 0, 0, 0} + Bytes(data.begin() + 4, data.end());
    // w is 100 bytes, the chunk total; flag 0x01 starts the message and 0x02 ends it, so nothing
    // plays until the second chunk arrives.
    ASSERT_EQ(1, s.send(s.soundChannel(), chunk(100, 0x01, Bytes(w.begin(), w.begin() + 60))));
    EXPECT_TRUE(s.channels.played.empty());
    ASSERT_EQ(1, s.send(s.soundChannel(), chunk(100, 0x02, Bytes(w.begin() + 60, w.end()))));
    ASSERT_EQ(1u, s.channels.played.size());
    EXPECT_EQ(data, s.channels.played[0].data);
    EXPECT_EQ(6, s.channels.played[0].format.wFormatTag);
    EXPECT_TRUE(s.sentOnSound().empty()) << "not confirmed before it is played";

    // The count is the packets played so far: 0 confirms nothing, 1 confirms this wave, and
    // repeating 1 confirms nothing more.
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 0));
    EXPECT_TRUE(s.sentOnSound().empty());
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 1));
    std::vector<Bytes> sent = s.sentOnSound();
    ASSERT_EQ(1u, sent.size());
    // Wave Confirm: time stamp 0x0010 plus the time it spent here, block number 7.
    EXPECT_EQ(hexBytes("08000000 03000000 0500 0400"),
              Bytes(sent[0].begin(), sent[0].begin() + 12));
    // The first 12 bytes are the chunk header and the Wave Confirm's 0x05 header with BodySize 4;
    // the upper bound allows up to 5000 added to the time stamp.
    EXPECT_GE(getU16le(sent[0], 12), 0x10);
    EXPECT_LT(getU16le(sent[0], 12), 0x10 + 5000);
    EXPECT_EQ(hexBytes("07 00"), Bytes(sent[0].begin() + 14, sent[0].end()));
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 1));
    EXPECT_TRUE(s.sentOnSound().empty()) << "confirmed once";
}

TEST(SoundChannel, WaveInfoRules) {
    SoundSession s;
    s.negotiate();
    // Shorter than its 12 bytes (by BodySize or by the bytes present): refused, and the next
    // message is read as PDUs again.
    EXPECT_EQ(1,
              s.sendMessage(s.soundChannel(), hexBytes("0200 0b00 1000 0000 07 000000 01020304")));
    EXPECT_EQ(1, s.sendMessage(s.soundChannel(), hexBytes("0200 6c00 1000 0000 07 000000 0102")));
    ASSERT_EQ(1, s.sendMessage(s.soundChannel(), sndPdu(0x06, hexBytes("3412 0004"))));
    EXPECT_EQ(1u, s.sentOnSound().size()) << "the Training was answered";
    EXPECT_TRUE(s.channels.played.empty());

    // A Wave Info for a format never announced: its Wave is dropped, not read as PDUs.
    ASSERT_EQ(1, s.wave(1, 1, sndPdu(0x06, hexBytes("3412 0004")) + Bytes(8, 0), 1));
    EXPECT_TRUE(s.sentOnSound().empty());
    EXPECT_TRUE(s.channels.played.empty());

    // A Wave shorter than its Wave Info said is refused; the next pair plays.
    ASSERT_EQ(1,
              s.sendMessage(s.soundChannel(), hexBytes("0200 6c00 1000 0000 07 000000 01020304")));
    // The Wave Info promised 100 data bytes, but only 50 follow.
    EXPECT_EQ(1, s.sendMessage(s.soundChannel(), Bytes(50, 0)));
    ASSERT_EQ(1, s.wave(2, 2, Bytes(20, 9)));
    ASSERT_EQ(1u, s.channels.played.size());
    // Its serial is 1: the refused Wave never reached the player.
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 1));
    EXPECT_EQ(1u, s.sentOnSound().size());
}

TEST(SoundChannel, FullRingDropsTheWaveAndConfirmationsStayInStep) {
    SoundSession s;
    s.negotiate();
    for (int i = 0; i < 31; ++i)
        ASSERT_EQ(1, s.wave(static_cast<uint16_t>(i), static_cast<uint8_t>(i), Bytes(8, 1)));
    ASSERT_EQ(31u, s.channels.played.size());
    // 31 await confirmation: the next wave finds the ring full and is dropped.
    ASSERT_EQ(1, s.wave(99, 99, Bytes(8, 2)));
    EXPECT_EQ(31u, s.channels.played.size());
    EXPECT_TRUE(s.sentOnSound().empty());

    // A count of 31 confirms all 31 waves at once in arrival order, each with its block number at
    // offset 14.
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 31));
    std::vector<Bytes> sent = s.sentOnSound();
    ASSERT_EQ(31u, sent.size());
    for (int i = 0; i < 31; ++i) EXPECT_EQ(i, sent[static_cast<size_t>(i)][14]) << "block number";

    // The next wave is the player's 32nd packet and is confirmed when 32 have played.
    ASSERT_EQ(1, s.wave(100, 100, Bytes(8, 3)));
    ASSERT_EQ(32u, s.channels.played.size());
    // 31 is below this wave's serial 32, so nothing new is confirmed.
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 31));
    EXPECT_TRUE(s.sentOnSound().empty());
    EXPECT_EQ(1, rdpc_sound_playback_done(s.channels.sound_ctx, 32));
    sent = s.sentOnSound();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(100, sent[0][14]);
}

}  // namespace
