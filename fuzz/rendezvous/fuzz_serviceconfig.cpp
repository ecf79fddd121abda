// The service configuration's line parser and key walk on arbitrary bytes. Beyond not crashing:
// every map entry is trimmed and non-empty and holds no line end, and every address in the
// configuration has a host and a port from 1 to 65535.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "rendezvous/config/ServiceConfigParsing.h"

namespace {

using pellam::rendezvous::HostAddress;

bool isTrimmedLine(const std::string& text) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return !text.empty() && !blank(text.front()) && !blank(text.back()) &&
           text.find_first_of("\r\n") == std::string::npos;
}

void checkAddress(const HostAddress& a) {
    if (a.isEmpty() || a.port() == 0 || !pellam::rendezvous::IsHostName(a.host()))
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> map;
    pellam::rendezvous::ParseMap(body, map);
    for (const auto& [key, value] : map) {
        if (!isTrimmedLine(key) || !isTrimmedLine(value) || key.find('=') != std::string::npos)
            std::abort();
    }
    const pellam::rendezvous::PellamServiceConfig config =
        pellam::rendezvous::ParseServiceConfig(body);
    for (const auto* list :
         {&config.xmpp_servers, &config.stun_servers, &config.udp_relay_servers}) {
        for (const HostAddress& a : *list) checkAddress(a);
    }
    if (!config.stats_server.isEmpty())
        checkAddress(config.stats_server);
    if ((config.use_tls < -1 || config.use_tls > 1) ||
        (config.use_allocator != 0 && config.use_allocator != 1))
        std::abort();
    return 0;
}
