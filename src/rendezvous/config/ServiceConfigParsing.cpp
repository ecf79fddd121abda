/*
 * Turns a configuration answer into a PellamServiceConfig. ParseMap splits the body into a map of
 * trimmed keys and values, and ParseServiceConfig walks that map, routing each value by its key
 * prefix. Address values pass through StringToSocketAddress, which checks the host characters and
 * the port without any name look-up. Unusable addresses and unknown keys are dropped silently, so
 * a bad answer yields a configuration with fewer or no servers rather than an error.
 */
#include "rendezvous/config/ServiceConfigParsing.h"

#include <cstdint>

namespace pellam::rendezvous {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Only ASCII A to Z fold, so case-insensitive matches never depend on the locale.
char lowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

// A plain decimal port from 1 to 65535; 0 for anything else.
uint16_t parsePort(std::string_view text) {
    // Rejecting more than five digits before the loop keeps value at most 99999, so the uint32_t
    // never overflows; "65536" passes this check, reaches 65536 and gives 0 at the range test, and
    // "0" also gives 0.
    if (text.empty() || text.size() > 5)
        return 0;
    uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return 0;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    return value <= 65535 ? static_cast<uint16_t>(value) : 0;
}

bool isTrue(std::string_view value) {
    return equalsIgnoringCase(value, "true") || equalsIgnoringCase(value, "on") ||
           equalsIgnoringCase(value, "yes");
}

}  // namespace

bool IsHostName(std::string_view host) {
    if (host.empty() || host == "0.0.0.0")
        return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

void Trim(std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && isBlank(text[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && isBlank(text[start])) ++start;
    text = text.substr(start, end - start);
}

void ParseMap(std::string_view body, std::map<std::string, std::string>& map) {
    std::size_t at = 0;
    while (at < body.size()) {
        // Line ends are skipped one character at a time, so CR LF, a lone CR and a lone LF all end
        // a line the same way, and empty lines add nothing.
        if (isLineEnd(body[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < body.size() && !isLineEnd(body[end])) ++end;
        const std::string_view line = body.substr(at, end - at);
        at = end;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        std::string key(line.substr(0, equals));
        std::string value(line.substr(equals + 1));
        Trim(key);
        Trim(value);
        // The map assignment replaces, so a repeated key keeps its last value: "stun1=a:1"
        // followed by "stun1=b:2" leaves only b:2.
        if (!key.empty() && !value.empty())
            map[std::move(key)] = std::move(value);
    }
}

HostAddress StringToSocketAddress(const std::string& text) {
    // Splitting at the first colon means an IPv6 literal such as "::1:5222" gets an empty host and
    // is refused.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos)
        return {};
    const std::string_view host = std::string_view(text).substr(0, colon);
    const uint16_t port = parsePort(std::string_view(text).substr(colon + 1));
    if (!IsHostName(host) || port == 0)
        return {};
    return HostAddress(std::string(host), port);
}

bool StringToSocketAddressVectorAdd(const std::string& text, std::vector<HostAddress>& list) {
    HostAddress address = StringToSocketAddress(text);
    if (address.isEmpty())
        return false;
    list.push_back(std::move(address));
    return true;
}

PellamServiceConfig ParseServiceConfig(std::string_view body) {
    std::map<std::string, std::string> map;
    ParseMap(body, map);
    PellamServiceConfig config;
    // The map iterates in key order, so keys "xmpp1" and "xmpp2" append their servers in that
    // order. With several "stats" keys the last one's result stays, even when its address is
    // unusable and therefore empty.
    for (const auto& [key, value] : map) {
        const std::string_view k = key;
        if (k.starts_with("xmpp"))
            StringToSocketAddressVectorAdd(value, config.xmpp_servers);
        else if (k.starts_with("stun"))
            StringToSocketAddressVectorAdd(value, config.stun_servers);
        else if (k.starts_with("urelay"))
            StringToSocketAddressVectorAdd(value, config.udp_relay_servers);
        else if (k.starts_with("vhost"))
            config.vhost = value;
        else if (k.starts_with("nodename"))
            config.node_name = value;
        else if (k.starts_with("cookie"))
            config.auth_cookie = value;
        else if (k.starts_with("use_tls"))
            config.use_tls = isTrue(value) ? 1 : 0;
        else if (k.starts_with("allocator"))
            config.use_allocator = equalsIgnoringCase(value, "google") ? 1 : 0;
        else if (k.starts_with("stats"))
            config.stats_server = StringToSocketAddress(value);
    }
    return config;
}

}  // namespace pellam::rendezvous
