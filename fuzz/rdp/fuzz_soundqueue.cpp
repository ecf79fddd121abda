// Sound packets of any format into the playback queue, as the sound channel hands them over, with
// the owner's updates in between. The device is OpenAL Soft's null output, which plays in real
// time and writes nothing.
//
// Input: records {op u8, ...}. Op bit 0 set: an update. Clear: a packet, the 66-byte format record
// as the server's format list carries it, a length u16le and that many bytes (fewer when the input
// ends). Beyond not crashing: the count of played packets never goes down and never passes the
// number of packets queued, and the observer hears every change of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rdp/AudioStreamPlayback.h"
#include "rdp/RDPAudio.h"

namespace {

void check(bool condition) {
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ::setenv("ALSOFT_DRIVERS", "null", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pellam::AudioStreamPlayback player;
    unsigned heard = 0;
    player.observePlayedPackets([&](unsigned count) { heard = count; });
    unsigned queued = 0;
    size_t at = 0;
    while (at < size) {
        const uint8_t op = data[at++];
        const unsigned before = player.playedPackets();
        if (op & 1) {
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
