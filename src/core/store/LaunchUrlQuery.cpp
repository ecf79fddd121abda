#include "core/store/LaunchUrlQuery.h"

#include "platform/storage/HexDigit.h"

namespace pellam {

using platform::hexDigitValue;

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigitValue(text[i + 1]) >= 0 &&
            hexDigitValue(text[i + 2]) >= 0) {
            out.push_back(
                static_cast<char>(hexDigitValue(text[i + 1]) * 16 + hexDigitValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string launchUrlQueryValue(std::string_view query, std::string_view key) {
    while (true) {
        const std::size_t end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        const std::size_t equals = pair.find('=');
        const std::string_view pairKey = pair.substr(0, equals);
        if (percentDecoded(pairKey) == key)
            return equals == std::string_view::npos ? std::string()
                                                    : percentDecoded(pair.substr(equals + 1));
        if (end == std::string_view::npos)
            return {};
        query.remove_prefix(end + 1);
    }
}

}  // namespace pellam
