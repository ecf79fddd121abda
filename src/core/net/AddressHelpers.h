// Plain helpers around addresses: text to address and back, whether an address lies on one of
// this machine's networks, service type names, and the device's name.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/net/SocketAddress.h"

namespace pellam {

// How long the text helpers wait for the system resolver before giving up.
inline constexpr std::chrono::milliseconds kAddressLookupBound{15'000};

// "_<protocol>._<transport>." ("rdp", "tcp" give "_rdp._tcp."); none when either is empty.
std::optional<std::string> MakeServiceType(const std::string& protocol,
                                           const std::string& transport);

// The address a text names: "host", "host:port" (or a service name after the colon), an IPv6
// literal alone, or "[IPv6 literal]:port". A host name resolves to its first address; without a
// port the port is 0. None for an empty text or when nothing resolves within the bound.
std::optional<SocketAddress> IPAddressFromString(
    const std::string& text, std::chrono::milliseconds bound = kAddressLookupBound);

// The text of an address: the host (numeric, or its name when numericHost is false and a name is
// found within the bound), then ":" and the service (numeric, or its name) unless the port is 0.
// An IPv6 host with a port is written "[host]:port". None when the address cannot be named.
std::optional<std::string> IPAddressToString(const SocketAddress& address, bool numericHost,
                                             bool numericService,
                                             std::chrono::milliseconds bound = kAddressLookupBound);

// True when the IPv4 address lies on the network of one of this machine's non-loopback interfaces.
bool IPAddressIsLocal(const SocketAddress& address);

// The device's name (the platform's, its host name), read once for the life of the process.
const std::string& HostGetName();

}  // namespace pellam
