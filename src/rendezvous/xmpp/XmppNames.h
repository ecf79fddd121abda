// Namespaces and qualified names of the XMPP core that the client and its tasks use.
#pragma once

#include <string>

#include "rendezvous/xmpp/QName.h"

namespace pellam::rendezvous {

// jabber:client is the default namespace of a client stream, so QN_IQ, QN_MESSAGE, QN_PRESENCE and
// QN_ERROR match only stanzas parsed under it.
inline const std::string NS_CLIENT = "jabber:client";
inline const std::string NS_STREAM = "http://etherx.jabber.org/streams";
inline const std::string NS_TLS = "urn:ietf:params:xml:ns:xmpp-tls";
inline const std::string NS_SASL = "urn:ietf:params:xml:ns:xmpp-sasl";
inline const std::string NS_BIND = "urn:ietf:params:xml:ns:xmpp-bind";
inline const std::string NS_SESSION = "urn:ietf:params:xml:ns:xmpp-session";
inline const std::string NS_STANZAS = "urn:ietf:params:xml:ns:xmpp-stanzas";
// NS_STANZAS holds the conditions inside stanza errors and NS_STREAMS those inside stream errors;
// the two differ only in their last letter, so keep them apart.
inline const std::string NS_STREAMS = "urn:ietf:params:xml:ns:xmpp-streams";  // stream errors

inline const QName QN_STREAM{NS_STREAM, "stream"};
inline const QName QN_STREAM_FEATURES{NS_STREAM, "features"};
inline const QName QN_STREAM_ERROR{NS_STREAM, "error"};

inline const QName QN_IQ{NS_CLIENT, "iq"};
inline const QName QN_MESSAGE{NS_CLIENT, "message"};
inline const QName QN_PRESENCE{NS_CLIENT, "presence"};
inline const QName QN_ERROR{NS_CLIENT, "error"};

// Attribute names carry no namespace, because unprefixed attributes are in none, whatever the
// element's namespace is.
inline const QName QN_ID{"id"};
inline const QName QN_TYPE{"type"};
inline const QName QN_TO{"to"};
inline const QName QN_FROM{"from"};

// Values of a stanza's type attribute: an iq get or set asks, and a result or error answers it.
inline const std::string STR_GET = "get";
inline const std::string STR_SET = "set";
inline const std::string STR_RESULT = "result";
inline const std::string STR_ERROR = "error";

}  // namespace pellam::rendezvous
