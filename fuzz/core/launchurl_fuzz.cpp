// The launch-URL query reader on arbitrary bytes: the first bytes up to a NUL are the key, the
// rest the query, read for that key and for every key the program reads. Beyond not crashing, a
// value can never be longer than the query it came from. (The rest of the URL is QUrl's.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/store/LaunchUrlQuery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const bool hasKey = split != std::string_view::npos;
    const std::string_view key = hasKey ? input.substr(0, split) : std::string_view();
    const std::string_view query = hasKey ? input.substr(split + 1) : input;
    for (std::string_view k : {key, std::string_view("domain"), std::string_view("port"),
                               std::string_view("bonjourID"), std::string_view("name"),
                               std::string_view("sshUsername"), std::string_view("sshPassword"),
                               std::string_view("sshHost"), std::string_view("sshEnabled")}) {
        if (pellam::launchUrlQueryValue(query, k).size() > query.size())
            std::abort();
    }
    return 0;
}
