// WAV files for the sound tests, written and read with libsndfile (an independent encoder and
// decoder), and a small RIFF reader that yields the fmt fields and the raw data of a file.
#pragma once

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sndfile.h>

#include "rdp/RDPAudio.h"

namespace pellam::test {

struct WavFile {
    _rdpc_audio_format format{};
    std::vector<uint8_t> data;  // the data chunk as stored
};

// A test signal: two tones and a slow sweep, different in each channel.
inline std::vector<int16_t> testSignal(int frames, int channels, int rate) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (int c = 0; c < channels; ++c) {
            const double v = 9000 * std::sin(2 * M_PI * (440 + 220 * c) * t) +
                             6000 * std::sin(2 * M_PI * (1200 + 700 * t) * t) +
                             ((i * 7919 + c * 104729) % 2001 - 1000);
            s[static_cast<size_t>(i) * channels + c] = static_cast<int16_t>(v);
        }
    }
    return s;
}

inline bool writeWav(const std::string& path, int sf_format, int channels, int rate,
                     const std::vector<int16_t>& samples) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | sf_format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr)
        return false;
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    const bool ok = sf_writef_short(f, samples.data(), frames) == frames;
    return sf_close(f) == 0 && ok;
}

// libsndfile's own decoding of a file: 16-bit samples, interleaved.
inline std::vector<int16_t> readWithSndfile(const std::string& path, SF_INFO* info_out = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (f == nullptr)
        return {};
    std::vector<int16_t> out(static_cast<size_t>(info.frames) * info.channels);
    out.resize(static_cast<size_t>(sf_readf_short(f, out.data(), info.frames)) * info.channels);
    sf_close(f);
    if (info_out)
        *info_out = info;
    return out;
}

inline uint32_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<size_t>(i)];
    return v;
}

// The fmt chunk (as the sound channel's AUDIO_FORMAT) and the data chunk of a RIFF WAVE file.
inline bool readRiff(const std::string& path, WavFile* out) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), {});
    if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF")
        return false;
    bool have_fmt = false, have_data = false;
    for (size_t at = 12; at + 8 <= b.size();) {
        const std::string id(b.begin() + static_cast<long>(at),
                             b.begin() + static_cast<long>(at) + 4);
        const size_t size = le(b, at + 4, 4);
        const size_t body = at + 8;
        if (body + size > b.size())
            return false;
        if (id == "fmt " && size >= 16) {
            _rdpc_audio_format& f = out->format;
            f.wFormatTag = static_cast<uint16_t>(le(b, body, 2));
            f.nChannels = static_cast<uint16_t>(le(b, body + 2, 2));
            f.nSamplesPerSec = le(b, body + 4, 4);
            f.nAvgBytesPerSec = le(b, body + 8, 4);
            f.nBlockAlign = static_cast<uint16_t>(le(b, body + 12, 2));
            f.wBitsPerSample = static_cast<uint16_t>(le(b, body + 14, 2));
            if (size >= 18) {
                f.cbSize = static_cast<uint16_t>(le(b, body + 16, 2));
                for (size_t i = 0; i < f.cbSize && i < sizeof(f.extra) && 18 + i < size; ++i)
                    f.extra[i] = b[body + 18 + i];
            }
            have_fmt = true;
        } else if (id == "data") {
            out->data.assign(b.begin() + static_cast<long>(body),
                             b.begin() + static_cast<long>(body + size));
            have_data = true;
        }
        at = body + size + (size & 1);
    }
    return have_fmt && have_data;
}

}  // namespace pellam::test
