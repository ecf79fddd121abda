// The text-record reader and the announcement built from it on arbitrary bytes. The first input
// byte picks how many of the rest form the service name. Beyond not crashing, no value read can be
// longer than the record it came from, and the name never grows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "core/discovery/ServiceAnnouncement.h"
#include "core/discovery/TxtRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::size_t nameLength = std::min<std::size_t>(data[0], size - 1);
    const std::string_view name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::span<const uint8_t> bytes(data + 1 + nameLength, size - 1 - nameLength);

    const pellam::TxtRecord record(bytes);
    for (std::string_view key : {"type", "sshPort", "encrypted", ""}) {
        if (const auto value = record.value(key); value && value->size() >= bytes.size())
            std::abort();
    }
    const pellam::ServiceAnnouncement a = pellam::readServiceAnnouncement(name, bytes);
    if (a.name.size() > name.size() || a.portkey.size() >= bytes.size() + 1)
        std::abort();
    return 0;
}
