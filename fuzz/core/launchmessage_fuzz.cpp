// The single-instance channel's framing on arbitrary bytes, split into pieces at the bytes 0xFF
// (as the socket may hand them over). Beyond not crashing: a message is taken once its line is
// whole, it never holds a newline nor passes the limit, and a line is refused only when it does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/net/LaunchMessageReader.h"

using pellam::LaunchMessageReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    LaunchMessageReader reader;
    for (std::size_t at = 0; at <= input.size();) {
        const std::size_t cut = input.find('\xFF', at);
        const std::size_t end = cut == std::string_view::npos ? input.size() : cut;
        reader.append(input.substr(at, end - at));
        at = end + 1;
    }
    // What the reader should make of the same bytes without the cuts.
    std::string whole;
    for (char c : input)
        if (c != '\xFF')
            whole += c;
    const std::size_t newline = whole.find('\n');
    const std::size_t lineLength = newline == std::string::npos ? whole.size() : newline;
    LaunchMessageReader::State expected = LaunchMessageReader::State::Incomplete;
    if (lineLength > LaunchMessageReader::kMaxMessageBytes)
        expected = LaunchMessageReader::State::Refused;
    else if (newline != std::string::npos)
        expected = LaunchMessageReader::State::Complete;
    if (reader.state() != expected)
        std::abort();
    if (expected == LaunchMessageReader::State::Complete &&
        reader.message() != whole.substr(0, newline))
        std::abort();
    return 0;
}
