#include "core/discovery/TxtRecord.h"

#include <algorithm>

namespace pellam {

namespace {

std::string_view textOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

bool TxtRecord::isReadable() const {
    return m_bytes.size() > 4 && std::find(m_bytes.begin(), m_bytes.end(), 1) == m_bytes.end();
}

std::optional<std::string> TxtRecord::value(std::string_view key) const {
    std::span<const uint8_t> rest = m_bytes;
    while (!rest.empty()) {
        const std::size_t length = rest[0];
        rest = rest.subspan(1);
        if (length > rest.size())
            return std::nullopt;  // a lying length: the string and everything after it are lost
        const std::string_view entry = textOf(rest.first(length));
        rest = rest.subspan(length);
        const std::size_t equals = entry.find('=');
        // An empty string or one that starts with "=" has no key and is skipped.
        if (entry.empty() || equals == 0 || entry.substr(0, equals) != key)
            continue;
        if (equals == std::string_view::npos)
            return std::string();
        return std::string(entry.substr(equals + 1));
    }
    return std::nullopt;
}

bool TxtRecord::mentionsWindows() const {
    return textOf(m_bytes).find("win") != std::string_view::npos;
}

}  // namespace pellam
