// Which stanza answers an iq request. Every request the client tracks (its tasks' queries, the
// Jingle session manager's requests, resource binding) takes its answer through this one rule, so
// that no other entity on the server can end or fake a request by guessing its id.
#pragma once

#include <string>

#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmlElement.h"

namespace pellam::rendezvous {

// True for an iq result or error with this id that comes from the JID the request went to (to).
// A request to the account's own server (to empty, the server's domain or the account's bare JID)
// may also be answered without from, from the domain or from the account's bare JID, the forms
// RFC 6120 lets the server use; account is the signed-in JID, full or bare.
bool IsReplyTo(const XmlElement& stanza, const std::string& id, const Jid& to, const Jid& account);

}  // namespace pellam::rendezvous
