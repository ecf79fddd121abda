// The Jingle sessions of one sign-on: starts sessions to other resources, routes the Jingle
// messages that arrive (and the answers to its own, from the JID each request went to) to their
// sessions, and offers incoming sessions to whoever listens; an offer nobody takes is declined.
// A message for a session (its candidates in transport-info, its end) is taken only from that
// session's peer; one for a session it does not know, or from anyone else, gets an unknown-session
// error. Only an error answer to an offer or answer ends a session.
// Only other resources of the own account may offer a session: anyone else's offer is refused
// with one error and leaves nothing behind. It knows stanzas only through SignalOutgoingMessage
// and HandleStanza, so it runs over the XMPP client (whose SessionManagerTask carries them for as
// long as that client lives) or, in tests, over any channel between two managers.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/tunnel/JingleSession.h"
#include "rendezvous/tunnel/PortAllocator.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/XmlElement.h"

typedef struct _GMainContext GMainContext;

namespace pellam::rendezvous {

class SessionManager {
public:
    SessionManager(GMainContext* context, Jid local, PortAllocator* allocator);
    // Sessions still held by their streams stay usable as streams but send nothing more.
    ~SessionManager();
    SessionManager(const SessionManager&) = delete;
    SessionManager& operator=(const SessionManager&) = delete;

    GMainContext* context() const { return m_context; }
    const Jid& local() const { return m_local; }

    // Starts a session to a full JID; the caller owns it (and with it the tunnel's stream).
    std::unique_ptr<JingleSession> CreateSession(const Jid& remote, const std::string& description);

    // True for a Jingle request or an answer to one of this manager's requests.
    bool Wants(const XmlElement& stanza) const;
    // Takes Jingle requests and the answers to this manager's own; false for any other stanza.
    bool HandleStanza(const XmlElement& stanza);

    // An incoming session was offered; a slot takes it with TakeIncoming (then Start accepts it)
    // or leaves it, and it is declined.
    Signal<JingleSession*> SignalSessionCreate;
    std::unique_ptr<JingleSession> TakeIncoming(JingleSession* session);

    // Every stanza the manager sends; with nothing connected it goes nowhere.
    Signal<const XmlElement&> SignalOutgoingMessage;

    // For the sessions.
    void Send(const Jid& to, const JingleMessage& message, const std::string& sid);
    void Forget(JingleSession* session);

private:
    struct Request {
        std::string sid;
        Jid to;
        std::string action;
    };
    using Requests = std::map<std::string, Request>;  // by iq id

    // The request that stanza answers, or end.
    Requests::const_iterator findRequest(const XmlElement& stanza) const;
    void onInitiate(const XmlElement& stanza, const JingleMessage& message);
    void sendStanza(const XmlElement& stanza);

    GMainContext* m_context;
    Jid m_local;
    PortAllocator* m_allocator;
    std::shared_ptr<SessionManager*> m_self;
    std::map<std::string, JingleSession*> m_sessions;                  // by sid
    std::map<std::string, std::unique_ptr<JingleSession>> m_incoming;  // offered, not yet taken
    Requests m_requests;
};

}  // namespace pellam::rendezvous
