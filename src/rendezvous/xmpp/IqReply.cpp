#include "rendezvous/xmpp/IqReply.h"

#include "rendezvous/xmpp/XmppNames.h"

namespace pellam::rendezvous {

bool IsReplyTo(const XmlElement& stanza, const std::string& id, const Jid& to, const Jid& account) {
    if (stanza.name() != QN_IQ || stanza.attr(QN_ID) != id)
        return false;
    const std::string& type = stanza.attr(QN_TYPE);
    if (type != STR_RESULT && type != STR_ERROR)
        return false;
    const Jid server(std::string_view(), account.domain());
    const bool toServer = !to.isValid() || to == account.bare() || to == server;
    if (!stanza.hasAttr(QN_FROM))
        return toServer;
    // A from that does not parse is nobody's: it must not pass as the empty JID of a request
    // without to.
    const Jid from(stanza.attr(QN_FROM));
    if (!from.isValid())
        return false;
    return from == to || (toServer && (from == account.bare() || from == server));
}

}  // namespace pellam::rendezvous
