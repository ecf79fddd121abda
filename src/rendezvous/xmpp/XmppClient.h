// The XMPP client engine: signs in over a socket (TLS through STARTTLS always, then SASL
// SCRAM-SHA-256 or SCRAM-SHA-1, PLAIN only when allowed and no SCRAM is offered, then resource
// binding and the session where the server requires it) and, once open, routes incoming stanzas to
// its tasks. A stanza that its parser refuses (over a cap) is dropped, and a request among them is
// answered with a policy-violation error: any entity on the server may send one. Before the
// resource is bound only the server speaks, so there a refused stanza ends the sign-in. Raw
// traffic reaches only the log signals, with the credentials of SASL elements left out. Lives on
// the pump's worker thread.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rendezvous/runtime/Signal.h"
#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/xmpp/Jid.h"
#include "rendezvous/xmpp/SaslScram.h"
#include "rendezvous/xmpp/SignInFailure.h"
#include "rendezvous/xmpp/XmppClientSettings.h"
#include "rendezvous/xmpp/XmppEngine.h"
#include "rendezvous/xmpp/XmppStreamParser.h"
#include "rendezvous/xmpp/XmppTask.h"
#include "rendezvous/xmpp/XmppTaskParent.h"

namespace pellam::rendezvous {

class XmppPump;
class XmppSocket;

class XmppClient : public XmppTaskParent, public SlotOwner, private XmppStreamParser::Handler {
public:
    explicit XmppClient(XmppPump& pump);
    ~XmppClient() override;

    // Starts signing in; the state goes to opening. lang: the stream's xml:lang, empty for none.
    XmppEngine::Error Connect(const XmppClientSettings& settings, const std::string& lang,
                              std::unique_ptr<XmppSocket> socket);
    // Ends the stream and the connection; the state goes to closed with ERROR_NONE, unless an error
    // ended it before.
    XmppEngine::Error Disconnect();

    XmppEngine::State GetState() const { return m_state; }
    // The error that closed the client; *subcode (when given) gets the detail: the socket's error
    // for TLS and socket failures, the parser's for XML failures, otherwise 0.
    XmppEngine::Error GetError(int* subcode) const;
    // What refused to go on when a certificate, STARTTLS or the server's SCRAM signature closed the
    // client; cause None otherwise.
    const SignInFailure& failure() const { return m_failure; }
    // The full JID the server bound, always a resource of the account signed in; empty before the
    // open state.
    const Jid& jid() const { return m_jid; }
    // A new stanza id for a request: random, so that no other entity can guess it.
    std::string NextId();
    // Sends a stanza of the open stream; a failed send closes the client with ERROR_SOCKET.
    XmppEngine::Error SendStanza(const XmlElement& stanza);
    // Sends text as it stands between stanzas (white space for the keep-alive).
    XmppEngine::Error SendRaw(std::string_view text);

    XmppPump& pump() const { return m_pump; }

    Signal<XmppEngine::State> SignalStateChange;
    // Each chunk received (after TLS) and sent, as raw XML text.
    Signal<const char*, int> SignalLogInput;
    Signal<const char*, int> SignalLogOutput;

private:
    friend class XmppTask;
    enum class Phase {
        Idle,
        Connecting,
        StartingTls,  // starttls sent, waiting for proceed
        TlsHandshake,
        Features,  // a stream header was sent; waiting for its features
        Authenticating,
        Binding,
        StartingSession,
        Open,
        Closed,
    };

    void AddXmppTask(XmppTask* task, XmppTask::HandlerLevel level);
    void RemoveXmppTask(XmppTask* task);

    void onStreamOpen(const XmlElement& header) override;
    void onStanza(std::unique_ptr<XmlElement> stanza) override;
    void onStanzaRefused(const XmlElement* head, XmppStreamParser::Error why) override;
    void onStreamClose() override;
    void onStreamError(XmppStreamParser::Error error) override;

    void OnSocketConnected();
    void OnSocketSecured();
    void OnSocketRead();
    void OnSocketClosed();

    void OpenStream();
    void OnFeatures(const XmlElement& features);
    void StartAuthentication(const XmlElement& mechanisms);
    void OnSaslElement(const XmlElement& element);
    void OnBindResult(const XmlElement& stanza);
    void OnSessionResult(const XmlElement& stanza);
    // The bare JID of the account signing in (user at host).
    Jid account() const;
    void SetOpen();
    void DispatchStanza(const XmlElement& stanza);
    // Answers an iq get or set with an error of this type and condition (RFC 6120 8.3).
    void SendIqError(const XmlElement& request, const std::string& type,
                     const std::string& condition);

    bool Write(std::string_view text, std::string_view logged);
    bool SendElement(const XmlElement& element);
    // cause names the failure (for the account's domain, with the socket's reason) when not None.
    void CloseWithError(XmppEngine::Error error, int subcode,
                        SignInFailure::Cause cause = SignInFailure::Cause::None);
    void SetState(XmppEngine::State state);

    XmppPump& m_pump;
    XmppClientSettings m_settings;
    HostAddress m_target;  // what the socket connects to
    std::string m_lang;
    std::unique_ptr<XmppSocket> m_socket;
    XmppStreamParser m_parser;
    XmppEngine::State m_state = XmppEngine::STATE_NONE;
    Phase m_phase = Phase::Idle;
    XmppEngine::Error m_error = XmppEngine::ERROR_NONE;
    int m_subcode = 0;
    SignInFailure m_failure;
    Jid m_jid;
    bool m_authenticated = false;
    bool m_sessionRequired = false;
    bool m_scramVerified = false;
    std::string m_requestId;  // of the bind or session request in flight
    std::unique_ptr<SaslScram> m_scram;
    std::unique_ptr<WorkerThread::DelayedCall> m_loginTimer;
    std::array<std::vector<XmppTask*>, XmppTask::HL_ALL + 1> m_handlers;
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

}  // namespace pellam::rendezvous
