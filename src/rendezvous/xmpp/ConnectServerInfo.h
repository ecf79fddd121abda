// One computer's answer to the server-information query, and the wire format of this program's own
// IQ extension in the namespace "pellam:serverinfo":
//   query:  <iq type='get' to='computer' id='..'><query xmlns='pellam:serverinfo'/></iq>
//   answer: <iq type='result' ..><serverinfo xmlns='pellam:serverinfo' name='..' serverport='..'
//           computertype='..' sshenabled='..' sshusername='..'/></iq>
// Each attribute of serverinfo is one setting, keyed by its local name.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/QName.h"

namespace pellam::rendezvous {

class XmlElement;

inline const std::string NS_PELLAM_SERVERINFO = "pellam:serverinfo";
inline const QName QN_PELLAM_SERVERINFO_QUERY{NS_PELLAM_SERVERINFO, "query"};
inline const QName QN_PELLAM_SERVERINFO{NS_PELLAM_SERVERINFO, "serverinfo"};

struct ConnectServerInfo {
    // An answer with more settings, or a longer key or value, is refused whole.
    static constexpr std::size_t kMaxAttributes = 32;
    static constexpr std::size_t kMaxKeyLength = 64;
    static constexpr std::size_t kMaxValueLength = 256;

    // The advertised settings, by key.
    std::map<std::string, std::string> attributes;
    // The full JID of the computer that answered.
    Jid jid;

    // The settings of a serverinfo element (later attributes with the same local name win), or
    // nothing when the element is not serverinfo, goes beyond the caps above or is not usable.
    static std::optional<ConnectServerInfo> fromElement(const XmlElement& serverinfo,
                                                        const Jid& from);
    // The serverinfo element that hands these settings out: one attribute per entry in key order;
    // a key "ns:name" becomes the attribute name in namespace ns.
    std::unique_ptr<XmlElement> toElement() const;

    // Whether the settings can stand for a computer: "serverport" a decimal port from 1 to 65535,
    // "computertype" (when given) one of the record's computer types.
    bool isUsable() const;
};

}  // namespace pellam::rendezvous
