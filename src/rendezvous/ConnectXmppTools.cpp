/*
 * Tells server types apart by a substring search of the JID's resource; any type other than RDP
 * searches for the VNC marker.
 */
#include "rendezvous/ConnectXmppTools.h"

#include "rendezvous/xmpp/Jid.h"

namespace pellam::rendezvous {

bool ConnectXmppTools::IsServerJid(const Jid& jid, ConnectXmppServerType type) {
    return jid.resource().find(type == SERVER_TYPE_RDP ? "srv_rdp" : "srv_vnc") !=
           std::string::npos;
}

}  // namespace pellam::rendezvous
