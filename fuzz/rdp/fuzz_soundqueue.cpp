// Sound packets of any format into the playback queue, as the sound channel hands them over, with
// the owner's updates in between and the time that passes before each.
//
// The player's device is OpenAL Soft's loopback device instead of the default output: nothing plays
// in real time, and time passes only where the input says so, when the target renders that much
// sound; so which buffers have played depends on the input alone. The device and its context are
// made once for the process (below, in place of OpenAL's calls that open and close them): opening
// a device zeroes OpenAL Soft's mixing buffers and starts its mixer thread, some 60 ms, which made
// the target run a few inputs a second. Each input still gets its own player, with its own source
// and buffers, as a session does.
//
// Input: records {op u8, ...}. Op bit 0 set: an update, after (op >> 1) * 10 ms of sound were
// rendered. Clear: a packet, the 66-byte format record as the server's format list carries it, a
// length u16le and that many bytes (fewer when the input ends). Beyond not crashing: the count of
// played packets never goes down and never passes the number of packets queued, the observer
// hears every change of it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <dlfcn.h>

#define AL_ALEXT_PROTOTYPES  // the loopback device's functions
#include <AL/alc.h>
#include <AL/alext.h>

#include "rdp/AudioStreamPlayback.h"
#include "rdp/RDPAudio.h"

namespace {

// Mono at a low rate without the output limiter: rendering is where the target's time goes.
constexpr ALCint kRate = 8000;

void check(bool condition) {
    if (!condition)
        std::abort();
}

template <class F>
F openal(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

ALCdevice* g_device = nullptr;
ALCcontext* g_context = nullptr;

void render(unsigned milliseconds) {
    static std::vector<float> samples;
    const auto frames = static_cast<ALCsizei>(kRate / 1000 * milliseconds);
    samples.resize(static_cast<std::size_t>(frames));
    alcRenderSamplesSOFT(g_device, samples.data(), frames);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("ALSOFT_DRIVERS", "null", 1);  // no backend probes the machine's sound system
    return 0;
}

// The player's device and context: the process's loopback pair, kept open.
extern "C" ALCdevice* alcOpenDevice(const ALCchar*) {
    if (!g_device)
        g_device = alcLoopbackOpenDeviceSOFT(nullptr);
    return g_device;
}
extern "C" ALCboolean alcCloseDevice(ALCdevice* device) {
    return device == g_device ? ALC_TRUE : openal<LPALCCLOSEDEVICE>("alcCloseDevice")(device);
}
extern "C" ALCcontext* alcCreateContext(ALCdevice* device, const ALCint*) {
    if (device == g_device && !g_context) {
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_MONO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                     ALC_FLOAT_SOFT,           ALC_FREQUENCY, kRate,
                                     ALC_OUTPUT_LIMITER_SOFT,  ALC_FALSE,     0};
        g_context = openal<LPALCCREATECONTEXT>("alcCreateContext")(device, attributes);
    }
    return device == g_device ? g_context : nullptr;
}
extern "C" void alcDestroyContext(ALCcontext* context) {
    if (context != g_context)
        openal<LPALCDESTROYCONTEXT>("alcDestroyContext")(context);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The pump's timer never fires by itself: the update ops stand for it.
    pellam::AudioStreamPlayback player(
        [](std::chrono::milliseconds, std::function<void()>) { return std::make_shared<int>(0); });
    check(player.hasSound());
    unsigned heard = 0;
    player.observePlayedPackets([&](unsigned count) { heard = count; });
    unsigned queued = 0;
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        const unsigned before = player.playedPackets();
        if (op & 1) {
            render(10u * (op >> 1));
            player.update();
        } else {
            _rdpc_audio_format format{};
            const size_t formatBytes = std::min(sizeof format, size - at);
            std::memcpy(&format, data + at, formatBytes);
            at += formatBytes;
            uint16_t length = 0;
            if (at + 2 <= size) {
                length = static_cast<uint16_t>(data[at] | (data[at + 1] << 8));
                at += 2;
            }
            const uint32_t available = static_cast<uint32_t>(std::min<size_t>(length, size - at));
            player.queueAudio({&format, data + at, available});
            at += available;
            ++queued;
        }
        check(player.playedPackets() >= before && player.playedPackets() <= queued);
        check(heard == player.playedPackets());
    }
    return 0;
}
