// The line format of a service configuration answer and its parsing: "key = value" lines, keys
// picked by prefix, socket addresses written "host:port".
//
// An address never resolves here (no name look-up while parsing): it is usable when its host is
// non-empty and is made of host-name characters (letters, digits, '.', '-', '_'), is not the any
// address 0.0.0.0, and its port is a plain decimal number from 1 to 65535 (no sign, no blanks).
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "rendezvous/config/PellamServiceConfig.h"
#include "rendezvous/runtime/HostAddress.h"

namespace pellam::rendezvous {

// True for a host name or IPv4 literal made of ASCII letters, digits, '.', '-' and '_', other
// than the any address 0.0.0.0.
bool IsHostName(std::string_view host);

// Removes leading and trailing spaces, tabs, CRs and LFs in place.
void Trim(std::string& text);

// Fills map from the lines of body (CR LF, LF or CR ends). A line is "key=value": only the first
// "=" splits, key and value are trimmed, and a line without "=" or with an empty key or value is
// skipped. A later line replaces an earlier one with the same key.
void ParseMap(std::string_view body, std::map<std::string, std::string>& map);

// "host:port", split at the first colon, as a usable address; otherwise the empty address.
HostAddress StringToSocketAddress(const std::string& text);

// Appends the address of text to list when it is usable; true when appended.
bool StringToSocketAddressVectorAdd(const std::string& text, std::vector<HostAddress>& list);

// The configuration a body describes. Keys are walked in ascending byte order and the first of
// these prefixes that a key starts with decides what its value sets: "xmpp" (adds to xmpp_servers),
// "stun", "urelay", "vhost", "nodename", "cookie", "use_tls" (true, on or yes in any case give 1,
// anything else 0), "allocator" ("google" in any case gives 1, anything else 0), "stats". Other
// keys are ignored; for the single-valued fields the last key in that order wins.
PellamServiceConfig ParseServiceConfig(std::string_view body);

}  // namespace pellam::rendezvous
