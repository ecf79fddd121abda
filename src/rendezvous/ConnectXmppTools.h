// Recognises the resources of the companion program: a computer signs into the user's account with
// a resource that contains "srv_rdp" (remote desktop) or "srv_vnc" (remote framebuffer).
#pragma once

namespace pellam::rendezvous {

class Jid;

class ConnectXmppTools {
public:
    enum ConnectXmppServerType { SERVER_TYPE_RDP = 1, SERVER_TYPE_VNC = 2 };

    // True when the resource contains the type's marker anywhere (case-sensitive); an empty JID
    // has no resource and gives false.
    static bool IsServerJid(const Jid& jid, ConnectXmppServerType type);
};

}  // namespace pellam::rendezvous
