#include "rdp/AdpcmDecode.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int AdaptCoeff1[7] = {256, 512, 0, 192, 240, 460, 392};
constexpr int AdaptCoeff2[7] = {0, -256, 0, 64, 0, -208, -232};
constexpr int kMaxDelta = INT32_MAX / 768;  // 768: the largest adaptation factor, times 256
constexpr int AdaptationTable[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};

struct Channel {
    int coeff1;
    int coeff2;
    int delta;
    int sample1;  // the last sample
    int sample2;  // the one before it
};

int16_t read_i16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | (p[1] << 8));
}

int16_t expand(Channel& c, int nibble) {
    const int signed_nibble = nibble >= 8 ? nibble - 16 : nibble;
    // The coefficients are 8.8 fixed point. Microsoft's codec shifts the sum (rounding toward
    // minus infinity) where its format document divides; encoders predict with the shift, and a
    // decoder that divides drifts from them by a step now and then.
    int predicted = (c.sample1 * c.coeff1 + c.sample2 * c.coeff2) >> 8;
    predicted = std::clamp(predicted + signed_nibble * c.delta, -32768, 32767);
    c.sample2 = c.sample1;
    c.sample1 = predicted;
    // A stream that keeps asking for bigger steps would grow the step past what an int holds;
    // real encoders stay far below the bound.
    c.delta = std::clamp(AdaptationTable[nibble] * c.delta / 256, 16, kMaxDelta);
    return static_cast<int16_t>(predicted);
}

}  // namespace

int DecompressMSADPCM(std::span<const uint8_t> blocks, std::span<int16_t> output, int block_size,
                      int block_count, int channels) {
    if ((channels != 1 && channels != 2) || block_size < 7 * channels || block_count < 0 ||
        static_cast<int64_t>(block_size) * block_count > static_cast<int64_t>(blocks.size()))
        return 0;
    const int samples_per_block = (block_size - 7 * channels) * 2 / channels + 2;
    const size_t block_samples = static_cast<size_t>(samples_per_block) * channels;
    size_t written = 0;
    for (int b = 0; b < block_count; ++b) {
        const uint8_t* p = blocks.data() + static_cast<size_t>(b) * block_size;
        if (written + block_samples > output.size())
            break;
        Channel ch[2] = {};
        for (int c = 0; c < channels; ++c) {
            if (p[c] > 6)
                return static_cast<int>(written);
            ch[c].coeff1 = AdaptCoeff1[p[c]];
            ch[c].coeff2 = AdaptCoeff2[p[c]];
        }
        // Header: predictors, then deltas, first samples and second samples, one per channel.
        const uint8_t* h = p + channels;
        for (int c = 0; c < channels; ++c) {
            ch[c].delta = read_i16(h + 2 * c);
            ch[c].sample1 = read_i16(h + 2 * (channels + c));
            ch[c].sample2 = read_i16(h + 2 * (2 * channels + c));
        }
        int16_t* out = output.data() + written;
        for (int c = 0; c < channels; ++c) out[c] = static_cast<int16_t>(ch[c].sample2);
        for (int c = 0; c < channels; ++c) out[channels + c] = static_cast<int16_t>(ch[c].sample1);
        size_t n = 2 * static_cast<size_t>(channels);
        // Nibbles, high first; in stereo the high nibble is the left channel's.
        for (const uint8_t* q = p + 7 * channels; q < p + block_size; ++q) {
            out[n] = expand(ch[(n % channels)], *q >> 4);
            ++n;
            out[n] = expand(ch[(n % channels)], *q & 0x0F);
            ++n;
        }
        written += block_samples;
    }
    return static_cast<int>(written);
}
