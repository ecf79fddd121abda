#include "core/store/LaunchUrlCheck.h"

#include "core/store/LaunchUrlQuery.h"

namespace pellam {

namespace {

constexpr std::string_view kPortRule = " is not a port (a whole number from 1 to 65535)";

bool isPort(std::string_view text) {
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

// The port text of the URL's authority (after the host), or the empty text when it has none.
std::string_view authorityPort(std::string_view url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon + 1, 2) != "//")
        return {};
    std::string_view authority = url.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    const std::size_t at = authority.rfind('@');
    if (at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::size_t portColon;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos || close + 1 == authority.size() ||
            authority[close + 1] != ':')
            return {};
        portColon = close + 1;
    } else {
        portColon = authority.rfind(':');
        if (portColon == std::string_view::npos)
            return {};
    }
    return authority.substr(portColon + 1);
}

// The text in quotes, its first characters only where it is long.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 16;
    return "\"" + std::string(text.substr(0, kShown)) + (text.size() > kShown ? "...\"" : "\"");
}

}  // namespace

std::optional<std::string> launchUrlProblem(std::string_view url) {
    if (url.size() > kMaxLaunchUrlBytes)
        return "it is longer than " + std::to_string(kMaxLaunchUrlBytes) + " bytes";
    const std::string_view port = authorityPort(url);
    if (!port.empty() && !isPort(port))
        return "the port " + quoted(port) + std::string(kPortRule);
    const std::size_t question = url.find('?');
    if (question != std::string_view::npos) {
        std::string_view query = url.substr(question + 1);
        query = query.substr(0, query.find('#'));
        const std::string value = launchUrlQueryValue(query, "port");
        if (!value.empty() && !isPort(value))
            return "its \"port\" value " + quoted(value) + std::string(kPortRule);
    }
    return std::nullopt;
}

}  // namespace pellam
