// What a computer on the local network announces about itself: the service's name and the text
// record beside it, read by the companion program's rules. A text record whose "type" holds one
// of the companion's markers makes a companion computer, with its external address, port key and
// SSH settings; any other service is a plain discovered computer. Qt-free: the bytes come from the
// network.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pellam {

struct ServiceAnnouncement {
    std::string name;          // the record's name
    bool isCompanion = false;  // a companion marker was found (server type 3, else 1)
    bool isWindows = false;    // the "win" rule (computer type 1, else 0)
    std::string portkey;
    std::string externalAddress;
    int externalPort = 0;
    bool sshEnabled = false;
    std::string sshUsername;
    std::string sshHost;  // "host" or "host:port" for a port other than 22 and 0
};

// Reads an announcement. peerName is the service name after the peer's "id:" prefix; txt the raw
// text-record bytes (empty when the service has none).
ServiceAnnouncement readServiceAnnouncement(std::string_view peerName,
                                            std::span<const uint8_t> txt);

// The text-to-boolean reading of the phone platform: after leading blanks, an optional sign and
// leading zeros, a Y or T in either case or a digit 1 to 9 means true; anything else false.
bool announcedBool(std::string_view text);
// The text-to-integer reading of the phone platform: leading blanks, an optional sign, then
// decimal digits up to the first other character; 0 when there are none; saturates at the int
// range.
int announcedInt(std::string_view text);

}  // namespace pellam
