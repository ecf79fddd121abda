// A DNS-SD text record as it travels: a run of strings, each one length byte followed by that many
// bytes of "key=value" or a bare "key". The bytes come from the network, so the reader walks them
// through bounded child spans and never trusts a length beyond what remains. Qt-free, so it can be
// fuzzed alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pellam {

class TxtRecord {
public:
    // Borrows the bytes; they must outlive the reader.
    explicit TxtRecord(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

    // Whether the companion's keys may be read from it: longer than 4 bytes and no byte of value
    // 1 anywhere.
    bool isReadable() const;
    // The value of the first string whose key is exactly `key` (case matters); the empty text for
    // a bare key; none when no string has the key. A string whose length byte runs past the end
    // ends the walk: it and whatever follows are not read.
    std::optional<std::string> value(std::string_view key) const;
    // Whether the bytes, taken as text, contain "win" anywhere.
    bool mentionsWindows() const;

private:
    std::span<const uint8_t> m_bytes;
};

}  // namespace pellam
