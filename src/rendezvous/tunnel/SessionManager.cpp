/*
 * Keeps a raw pointer to each registered session by sid and owns offered sessions until a listener
 * takes them. It records each outgoing request by stanza id with its sid, recipient and action. An
 * arriving iq either answers a recorded request, which is then dropped, or carries a Jingle action
 * that is acknowledged and handed to the session of the peer who sent it. A session-initiate
 * builds a responder session instead.
 */
#include "rendezvous/tunnel/SessionManager.h"

#include "rendezvous/runtime/RandomString.h"
#include "rendezvous/xmpp/IqReply.h"

namespace pellam::rendezvous {

SessionManager::SessionManager(GMainContext* context, Jid local, PortAllocator* allocator)
    : m_context(context),
      m_local(std::move(local)),
      m_allocator(allocator),
      m_self(std::make_shared<SessionManager*>(this)) {}

SessionManager::~SessionManager() {
    *m_self = nullptr;
    m_incoming.clear();
}

std::unique_ptr<JingleSession> SessionManager::CreateSession(const Jid& remote,
                                                             const std::string& description) {
    const std::string sid = CreateRandomString(16);
    auto session = std::make_unique<JingleSession>(m_self, sid, JingleSession::Role::Initiator,
                                                   m_local, remote, description,
                                                   m_allocator->CreateSession(sid, "tunnel"));
    // The session is registered before Start, so answers to the offer that Start sends find it.
    m_sessions[sid] = session.get();
    session->Start();
    return session;
}

bool SessionManager::Wants(const XmlElement& stanza) const {
    if (stanza.name().local != "iq")
        return false;
    const std::string& type = stanza.attr("type");
    // An answer is wanted only if it matches a pending request; answers to a forgotten session's
    // requests pass on to other handlers.
    if (type == "result" || type == "error")
        return findRequest(stanza) != m_requests.end();
    return type == "set" && stanza.firstChild(QName(NS_JINGLE, "jingle")) != nullptr;
}

SessionManager::Requests::const_iterator SessionManager::findRequest(
    const XmlElement& stanza) const {
    const auto request = m_requests.find(stanza.attr("id"));
    // Besides the id, IsReplyTo must accept the sender against the JID the request went to, so an
    // answer from another JID with the same id is not taken.
    if (request == m_requests.end() ||
        !IsReplyTo(stanza, request->first, request->second.to, m_local))
        return m_requests.end();
    return request;
}

bool SessionManager::HandleStanza(const XmlElement& stanza) {
    if (stanza.name().local != "iq")
        return false;
    const std::string& type = stanza.attr("type");
    if (type == "result" || type == "error") {
        const auto request = findRequest(stanza);
        if (request == m_requests.end())
            return false;
        const std::string sid = request->second.sid;
        // Only a refused offer or answer ends a session: candidates or an end that the peer no
        // longer takes (its session went meanwhile) leave ICE and the peer's own word to decide.
        const bool offer = request->second.action == "session-initiate" ||
                           request->second.action == "session-accept";
        m_requests.erase(request);
        const auto session = m_sessions.find(sid);
        // A result, or an error to any other action, only clears the request.
        if (type == "error" && offer && session != m_sessions.end())
            session->second->OnRequestFailed();
        return true;
    }
    JingleMessage message;
    if (!stanza.firstChild(QName(NS_JINGLE, "jingle")))
        return false;
    if (!ParseJingleIq(stanza, &message)) {
        sendStanza(*BuildIqError(stanza, "modify", "bad-request"));
        return true;
    }
    const Jid from(stanza.attr("from"));
    // session-initiate is handled before the sid lookup, since it names a session not yet known.
    if (message.action == "session-initiate") {
        onInitiate(stanza, message);
        return true;
    }
    const auto session = m_sessions.find(message.sid);
    // Only the peer of a session speaks for it.
    if (session == m_sessions.end() || !(session->second->remote() == from)) {
        sendStanza(*BuildIqError(stanza, "cancel", "item-not-found", "unknown-session"));
        return true;
    }
    // The result goes out before OnMessage, so any stanza the session emits while handling the
    // message follows the acknowledgement.
    sendStanza(*BuildIqResult(stanza));
    session->second->OnMessage(message);
    return true;
}

void SessionManager::onInitiate(const XmlElement& stanza, const JingleMessage& message) {
    const Jid from(stanza.attr("from"));
    if (!from.isOtherResourceOf(m_local)) {
        // Not the user's own computer: refused like a service that is not there, and nothing of
        // the offer is kept (no session, no decline).
        sendStanza(*BuildIqError(stanza, "cancel", "service-unavailable"));
        return;
    }
    // A sid already in use, or an offer without a transport, is refused before any session is
    // made.
    if (m_sessions.count(message.sid) || !message.hasTransport) {
        sendStanza(*BuildIqError(stanza, "cancel", "bad-request"));
        return;
    }
    sendStanza(*BuildIqResult(stanza));
    auto session = std::make_unique<JingleSession>(
        m_self, message.sid, JingleSession::Role::Responder, m_local, from, message.description,
        m_allocator->CreateSession(message.sid, "tunnel"));
    JingleSession* offered = session.get();
    // The session is entered in both maps before the signal, so a slot can call TakeIncoming and
    // the session can send while it is offered.
    m_sessions[message.sid] = offered;
    m_incoming[message.sid] = std::move(session);
    offered->OnMessage(message);
    SignalSessionCreate.emit(offered);
    const auto left = m_incoming.find(message.sid);
    // An entry still present and pointing to the same object means no slot took it; a slot that
    // called TakeIncoming leaves no entry, so its session is not declined.
    if (left != m_incoming.end() && left->second.get() == offered) {
        offered->Decline();
        m_incoming.erase(left);  // its destructor forgets it
    }
}

std::unique_ptr<JingleSession> SessionManager::TakeIncoming(JingleSession* session) {
    const auto found = m_incoming.find(session->id());
    // The pointer must match, not only the sid. m_sessions keeps its entry, so messages still
    // reach the taken session.
    if (found == m_incoming.end() || found->second.get() != session)
        return nullptr;
    std::unique_ptr<JingleSession> taken = std::move(found->second);
    m_incoming.erase(found);
    return taken;
}

void SessionManager::Send(const Jid& to, const JingleMessage& message, const std::string& sid) {
    const std::string id = CreateStanzaId();
    // Recorded so the answer can be matched by id and sender, and so an error to an offer or
    // answer reaches this sid.
    m_requests[id] = Request{sid, to, message.action};
    sendStanza(*BuildJingleIq(to, id, message));
}

void SessionManager::sendStanza(const XmlElement& stanza) {
    SignalOutgoingMessage.emit(stanza);
}

void SessionManager::Forget(JingleSession* session) {
    const auto found = m_sessions.find(session->id());
    if (found != m_sessions.end() && found->second == session)
        m_sessions.erase(found);
    // The session's pending requests are dropped too, so their late answers are no longer wanted.
    std::erase_if(m_requests,
                  [&](const auto& request) { return request.second.sid == session->id(); });
}

}  // namespace pellam::rendezvous
