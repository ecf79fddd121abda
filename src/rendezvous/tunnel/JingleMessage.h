// The Jingle (XEP-0166) messages of a tunnel session, with the ICE-UDP transport (XEP-0176) and
// the tunnel's own application description, and their IQ stanzas. Parsing checks what a peer sent
// (actions, candidate attributes and counts) and refuses anything else as malformed.
#pragma once

#include <memory>
#include <string>

#include "rendezvous/tunnel/IceCandidate.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmlElement.h"

namespace pellam::rendezvous {

inline const std::string NS_JINGLE = "urn:xmpp:jingle:1";
inline const std::string NS_JINGLE_ICE_UDP = "urn:xmpp:jingle:transports:ice-udp:1";
inline const std::string NS_JINGLE_ERRORS = "urn:xmpp:jingle:errors:1";
// The application description of a tunnel: its text says what the tunnel is for.
inline const std::string NS_PELLAM_TUNNEL = "urn:pellam:tunnel:0";

struct JingleMessage {
    std::string action;  // session-initiate, session-accept, session-terminate or transport-info
    std::string sid;
    Jid initiator;
    Jid responder;
    std::string description;  // the tunnel description's text (initiate and accept)
    bool hasTransport = false;
    IceParameters transport;
    // The sender has sent all its candidates (an end-of-candidates element in the transport, the
    // indication of trickle ICE; a side may send its candidates over several messages).
    bool endOfCandidates = false;
    std::string reason;  // session-terminate: success, decline, timeout, failed-transport, ...
};

// An iq of type set to `to` carrying the message.
std::unique_ptr<XmlElement> BuildJingleIq(const Jid& to, const std::string& id, const JingleMessage& message);
// True when the stanza is an iq set with a well-formed Jingle element; fills message.
bool ParseJingleIq(const XmlElement& stanza, JingleMessage* message);

// The result, or an error with the given condition, answering an iq.
std::unique_ptr<XmlElement> BuildIqResult(const XmlElement& request);
std::unique_ptr<XmlElement> BuildIqError(const XmlElement& request, const std::string& type,
                                         const std::string& condition, const std::string& jingleCondition = {});

}  // namespace pellam::rendezvous
