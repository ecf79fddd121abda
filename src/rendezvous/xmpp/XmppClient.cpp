/*
 * Runs the client side of an XMPP sign-in as a chain of phases, then serves the open stream.
 * Socket signals and the stream parser's callbacks drive it: a connected socket opens a stream,
 * and the stream features lead in turn to STARTTLS, then SASL (SCRAM, or PLAIN when allowed), then
 * resource binding and, if the server requires it, a session. Each success either reopens the
 * stream or moves on to the next phase. Once the stream is open, stanzas go to the registered
 * tasks level by level. Every ending passes through CloseWithError, which records the error,
 * subcode and failure once, tears down the timer, parser and socket, and aborts the child tasks.
 */
#include "rendezvous/xmpp/XmppClient.h"

#include <algorithm>

#include <openssl/crypto.h>

#include "rendezvous/runtime/Base64.h"
#include "rendezvous/runtime/RandomString.h"
#include "rendezvous/xmpp/IqReply.h"
#include "rendezvous/xmpp/XmppNames.h"
#include "rendezvous/xmpp/XmppPump.h"
#include "rendezvous/xmpp/XmppSocket.h"

namespace pellam::rendezvous {

namespace {

constexpr uint16_t kDefaultPort = 5222;
constexpr std::string_view kStreamEnd = "</stream:stream>";

const QName QN_STARTTLS{NS_TLS, "starttls"};
const QName QN_PROCEED{NS_TLS, "proceed"};
const QName QN_MECHANISMS{NS_SASL, "mechanisms"};
const QName QN_MECHANISM{NS_SASL, "mechanism"};
const QName QN_BIND{NS_BIND, "bind"};
const QName QN_SESSION{NS_SESSION, "session"};

// A socket error with no cause of its own gives None, and the close code alone describes it.
SignInFailure::Cause failureCauseFor(int socketError) {
    switch (socketError) {
        case XmppSocket::ERROR_CERTIFICATE:
            return SignInFailure::Cause::CertificateRefused;
        case XmppSocket::ERROR_TLS:
            return SignInFailure::Cause::SecureConnectionFailed;
        case XmppSocket::ERROR_NO_ADDRESS:
            return SignInFailure::Cause::NoAddress;
        default:
            return SignInFailure::Cause::None;
    }
}

// Certificate failures and other TLS failures share ERROR_TLS here; failureCauseFor keeps them
// apart.
XmppEngine::Error engineErrorFor(int socketError) {
    switch (socketError) {
        case XmppSocket::ERROR_TLS:
        case XmppSocket::ERROR_CERTIFICATE:
            return XmppEngine::ERROR_TLS;
        case XmppSocket::ERROR_PEER_CLOSED:
            return XmppEngine::ERROR_CONNECTION_CLOSED;
        default:
            return XmppEngine::ERROR_SOCKET;
    }
}

// Conditions of a SASL failure that mean the credentials were refused.
bool isCredentialFailure(const XmlElement& failure) {
    // A failure with no condition element counts as refused credentials; any condition other than
    // the three listed gives ERROR_AUTH instead.
    const XmlElement* condition = failure.firstChild();
    if (!condition)
        return true;
    const std::string& name = condition->name().local;
    return name == "not-authorized" || name == "account-disabled" || name == "credentials-expired";
}

}  // namespace

// The client is its own task parent, and the parser calls back into the onStream and onStanza
// methods of this object.
XmppClient::XmppClient(XmppPump& pump) : XmppTaskParent(this), m_pump(pump), m_parser(*this) {}

XmppClient::~XmppClient() {
    m_loginTimer.reset();
    DeleteChildren();
}

XmppEngine::Error XmppClient::Connect(const XmppClientSettings& settings, const std::string& lang,
                                      std::unique_ptr<XmppSocket> socket) {
    // Only an idle client connects. Nothing in this file sets the phase back to Idle, so a closed
    // client refuses a second Connect with ERROR_STREAM.
    if (m_phase != Phase::Idle || !socket)
        return XmppEngine::ERROR_STREAM;
    m_settings = settings;
    m_lang = lang;
    m_socket = std::move(socket);
    m_socket->SetCaFile(m_settings.caFile);
    m_socket->SignalConnected.connect(this, [this] { OnSocketConnected(); });
    m_socket->SignalSSLConnected.connect(this, [this] { OnSocketSecured(); });
    m_socket->SignalRead.connect(this, [this] { OnSocketRead(); });
    m_socket->SignalClosed.connect(this, [this] { OnSocketClosed(); });
    m_phase = Phase::Connecting;
    SetState(XmppEngine::STATE_OPENING);
    // One timeout covers the whole sign-in, from connecting to the open stream; SetOpen and
    // CloseWithError both drop it.
    m_loginTimer = m_pump.worker().postDelayed(
        m_settings.loginTimeout, [this] { CloseWithError(XmppEngine::ERROR_NETWORK_TIMEOUT, 0); });
    // With no explicit server, the client connects to the account's host on port 5222.
    m_target = m_settings.server.isEmpty() ? HostAddress(m_settings.host, kDefaultPort)
                                           : m_settings.server;
    // A connect that fails at once still returns ERROR_NONE; the failure shows in GetError and in
    // the state change to STATE_CLOSED.
    if (!m_socket->Connect(m_target))
        CloseWithError(XmppEngine::ERROR_SOCKET, m_socket->GetError());
    return XmppEngine::ERROR_NONE;
}

XmppEngine::Error XmppClient::Disconnect() {
    if (m_phase != Phase::Idle)
        CloseWithError(XmppEngine::ERROR_NONE, 0);
    return XmppEngine::ERROR_NONE;
}

XmppEngine::Error XmppClient::GetError(int* subcode) const {
    if (subcode)
        *subcode = m_subcode;
    return m_error;
}

std::string XmppClient::NextId() {
    return CreateStanzaId();
}

XmppEngine::Error XmppClient::SendStanza(const XmlElement& stanza) {
    if (m_phase != Phase::Open)
        return XmppEngine::ERROR_CONNECTION_CLOSED;
    return SendElement(stanza) ? XmppEngine::ERROR_NONE : XmppEngine::ERROR_SOCKET;
}

XmppEngine::Error XmppClient::SendRaw(std::string_view text) {
    if (m_phase != Phase::Open)
        return XmppEngine::ERROR_CONNECTION_CLOSED;
    // Raw text is logged exactly as written, unlike SASL elements sent through SendElement.
    return Write(text, text) ? XmppEngine::ERROR_NONE : XmppEngine::ERROR_SOCKET;
}

void XmppClient::AddXmppTask(XmppTask* task, XmppTask::HandlerLevel level) {
    // A task added twice is stored twice; RemoveXmppTask erases every occurrence at every level.
    m_handlers[level].push_back(task);
}

void XmppClient::RemoveXmppTask(XmppTask* task) {
    for (auto& level : m_handlers) std::erase(level, task);
}

void XmppClient::OnSocketConnected() {
    OpenStream();
}

void XmppClient::OnSocketSecured() {
    // A finished TLS handshake counts only when STARTTLS led to it; the stream then restarts over
    // TLS.
    if (m_phase == Phase::TlsHandshake)
        OpenStream();
}

void XmppClient::OnSocketRead() {
    // A log listener or a parser callback may delete or close the client, so the weak pointer and
    // the phase are checked after each one, before members are used again.
    const std::weak_ptr<char> alive = m_lifetime;
    char buffer[16 * 1024];
    std::size_t count = 0;
    while (m_phase != Phase::Closed && m_socket->Read(buffer, sizeof buffer, &count)) {
        SignalLogInput.emit(buffer, static_cast<int>(count));
        if (alive.expired() || m_phase == Phase::Closed)
            return;
        m_parser.feed(buffer, count);
        if (alive.expired())
            return;
    }
}

void XmppClient::OnSocketClosed() {
    const int socketError = m_socket->GetError();
    CloseWithError(engineErrorFor(socketError), socketError, failureCauseFor(socketError));
}

void XmppClient::OpenStream() {
    // Each stream (the first, the one after TLS, and the one after SASL success) is a new XML
    // document, so the parser starts over and the phase waits for the new features.
    m_parser.reset();
    m_phase = Phase::Features;
    // The header is built as text because the stream element stays open; host and language are
    // escaped for the single-quoted attributes.
    std::string header =
        "<?xml version='1.0'?><stream:stream to='" + XmlElement::escaped(m_settings.host) + "'";
    if (!m_lang.empty())
        header += " xml:lang='" + XmlElement::escaped(m_lang) + "'";
    header += " version='1.0' xmlns='" + NS_CLIENT + "' xmlns:stream='" + NS_STREAM + "'>";
    Write(header, header);
}

void XmppClient::onStreamOpen(const XmlElement& header) {
    if (header.name() != QN_STREAM) {
        CloseWithError(XmppEngine::ERROR_STREAM, 0, SignInFailure::Cause::NotXmpp);
        return;
    }
    // A missing version reads as empty and fails: "1.0" passes, while "0.9" or no version gives
    // ERROR_VERSION.
    if (!header.attr("version").starts_with("1."))
        CloseWithError(XmppEngine::ERROR_VERSION, 0, SignInFailure::Cause::NotXmpp);
}

void XmppClient::onStanza(std::unique_ptr<XmlElement> stanza) {
    // A stream error ends the stream in every phase, so it is checked before the phase switch.
    if (stanza->name() == QN_STREAM_ERROR) {
        // A conflict: a newer sign-in took this resource over, and this stream ends.
        const bool conflict = stanza->firstChild({NS_STREAMS, "conflict"}) != nullptr;
        CloseWithError(
            XmppEngine::ERROR_STREAM, 0,
            conflict ? SignInFailure::Cause::SignedInElsewhere : SignInFailure::Cause::None);
        return;
    }
    switch (m_phase) {
        case Phase::Features:
            if (stanza->name() == QN_STREAM_FEATURES)
                OnFeatures(*stanza);
            else
                CloseWithError(XmppEngine::ERROR_STREAM, 0, SignInFailure::Cause::NotXmpp);
            break;
        case Phase::StartingTls:
            // Anything other than proceed after STARTTLS ends the sign-in.
            if (stanza->name() != QN_PROCEED) {
                CloseWithError(XmppEngine::ERROR_TLS, 0,
                               SignInFailure::Cause::SecureConnectionFailed);
                break;
            }
            // The phase is set before StartTls, so OnSocketSecured accepts the end of the
            // handshake even if the socket signals it during the call.
            m_phase = Phase::TlsHandshake;
            if (!m_socket->StartTls(m_settings.host))
                CloseWithError(XmppEngine::ERROR_TLS, m_socket->GetError(),
                               SignInFailure::Cause::SecureConnectionFailed);
            break;
        case Phase::Authenticating:
            OnSaslElement(*stanza);
            break;
        case Phase::Binding:
            // While a request is pending, only its reply is acted on; other stanzas are dropped.
            if (IsReplyTo(*stanza, m_requestId, Jid(), account()))
                OnBindResult(*stanza);
            break;
        case Phase::StartingSession:
            if (IsReplyTo(*stanza, m_requestId, Jid(), account()))
                OnSessionResult(*stanza);
            break;
        case Phase::Open:
            DispatchStanza(*stanza);
            break;
        default:
            break;
    }
}

// head is whatever the parser read of the refused stanza, and it may be null.
void XmppClient::onStanzaRefused(const XmlElement* head, XmppStreamParser::Error why) {
    switch (m_phase) {
        case Phase::Features:
        case Phase::StartingTls:
        case Phase::Authenticating:
            // Nobody but the server speaks before the resource is bound: its answer is unreadable.
            CloseWithError(XmppEngine::ERROR_XML, static_cast<int>(why),
                           SignInFailure::Cause::NotXmpp);
            break;
        case Phase::Binding:
        case Phase::StartingSession:
            // In these phases only a refused reply to the pending request is fatal; other refused
            // stanzas are dropped.
            if (head && IsReplyTo(*head, m_requestId, Jid(), account()))
                CloseWithError(XmppEngine::ERROR_XML, static_cast<int>(why),
                               SignInFailure::Cause::NotXmpp);
            break;
        case Phase::Open:
            // Any entity may send this; it costs its sender an error, where it asked for an answer.
            if (head && head->name() == QN_IQ &&
                (head->attr(QN_TYPE) == STR_GET || head->attr(QN_TYPE) == STR_SET))
                SendIqError(*head, "modify", "policy-violation");
            break;
        default:
            break;
    }
}

void XmppClient::onStreamClose() {
    CloseWithError(XmppEngine::ERROR_DOCUMENT_CLOSED, 0);
}

// Malformed XML ends the stream, and the parser's error becomes the subcode.
void XmppClient::onStreamError(XmppStreamParser::Error error) {
    CloseWithError(XmppEngine::ERROR_XML, static_cast<int>(error), SignInFailure::Cause::NotXmpp);
}

// The same handler runs for each of the three streams, and the socket's TLS state and
// m_authenticated tell them apart: the first leads to STARTTLS, the second to SASL, the third to
// binding.
void XmppClient::OnFeatures(const XmlElement& features) {
    if (m_socket->state() != XmppSocket::STATE_TLS_OPEN) {
        // TLS first, whatever the settings say; a server that does not offer it is refused.
        if (!features.firstChild(QN_STARTTLS)) {
            CloseWithError(XmppEngine::ERROR_TLS, 0, SignInFailure::Cause::NoStartTls);
            return;
        }
        m_phase = Phase::StartingTls;
        SendElement(XmlElement(QN_STARTTLS));
        return;
    }
    if (!m_authenticated) {
        const XmlElement* mechanisms = features.firstChild(QN_MECHANISMS);
        if (!mechanisms) {
            CloseWithError(XmppEngine::ERROR_AUTH, 0);
            return;
        }
        StartAuthentication(*mechanisms);
        return;
    }
    if (!features.firstChild(QN_BIND)) {
        CloseWithError(XmppEngine::ERROR_BIND, 0);
        return;
    }
    const XmlElement* session = features.firstChild(QN_SESSION);
    // A session is requested only when the server offers one and does not mark it optional.
    m_sessionRequired = session && !session->firstChild({NS_SESSION, "optional"});
    m_requestId = NextId();
    XmlElement iq(QN_IQ);
    iq.setAttr(QN_TYPE, STR_SET);
    iq.setAttr(QN_ID, m_requestId);
    XmlElement* bind = iq.addChild(QN_BIND);
    // Without a resource in the settings, the server picks one.
    if (!m_settings.resource.empty())
        bind->addChild({NS_BIND, "resource"})->addText(m_settings.resource);
    m_phase = Phase::Binding;
    SendElement(iq);
}

void XmppClient::StartAuthentication(const XmlElement& mechanisms) {
    if (m_settings.user.empty()) {
        CloseWithError(XmppEngine::ERROR_MISSING_USERNAME, 0);
        return;
    }
    // Mechanism names are matched exactly. SCRAM-SHA-256 wins over SCRAM-SHA-1, and SCRAM wins
    // over PLAIN, whatever order the server lists them in.
    bool sha256 = false, sha1 = false, plain = false;
    for (const XmlElement* mechanism : mechanisms.children()) {
        if (mechanism->name() != QN_MECHANISM)
            continue;
        const std::string name = mechanism->text();
        sha256 = sha256 || name == "SCRAM-SHA-256";
        sha1 = sha1 || name == "SCRAM-SHA-1";
        plain = plain || name == "PLAIN";
    }
    m_phase = Phase::Authenticating;
    if (sha256 || sha1) {
        const SaslScram::Hash hash = sha256 ? SaslScram::Hash::Sha256 : SaslScram::Hash::Sha1;
        m_scram = std::make_unique<SaslScram>(hash, m_settings.user, m_settings.password);
        // The flag is cleared for each attempt and set only once the server's signature checks
        // out.
        m_scramVerified = false;
        XmlElement auth({NS_SASL, "auth"});
        auth.setAttr("mechanism", SaslScram::mechanism(hash));
        auth.addText(base64Encode(m_scram->clientFirst()));
        SendElement(auth);
        return;
    }
    // PLAIN only over the verified TLS that every stream here runs on.
    if (!plain || !m_settings.allowPlain || m_socket->state() != XmppSocket::STATE_TLS_OPEN) {
        CloseWithError(XmppEngine::ERROR_AUTH, 0);
        return;
    }
    std::string credentials;
    credentials.reserve(m_settings.user.size() + m_settings.password.size() + 2);
    // The PLAIN message is an empty authorisation identity, a NUL, the user, a NUL, then the
    // password; for example, user "a" and password "b" give the four bytes 0, 'a', 0, 'b'.
    credentials += '\0';
    credentials += m_settings.user;
    credentials += '\0';
    credentials += m_settings.password.view();
    std::string encoded = base64Encode(credentials);
    std::string text = "<auth xmlns='" + NS_SASL + "' mechanism='PLAIN'>" + encoded + "</auth>";
    // This is written directly rather than through SendElement, and the log gets the auth element
    // without its content.
    Write(text, "<auth xmlns='" + NS_SASL + "' mechanism='PLAIN'/>");
    // Each copy that held the password is overwritten before the strings are freed.
    for (std::string* secret : {&credentials, &encoded, &text})
        OPENSSL_cleanse(secret->data(), secret->size());
}

void XmppClient::OnSaslElement(const XmlElement& element) {
    // While authenticating, elements outside the SASL namespace are ignored.
    if (element.name().ns != NS_SASL)
        return;
    const std::string& name = element.name().local;
    if (name == "failure") {
        CloseWithError(
            isCredentialFailure(element) ? XmppEngine::ERROR_UNAUTHORIZED : XmppEngine::ERROR_AUTH,
            0);
        return;
    }
    // Challenges and success carry base64 data; text that does not decode ends the sign-in.
    const auto data = base64Decode(element.text());
    if (!data) {
        CloseWithError(XmppEngine::ERROR_AUTH, 0);
        return;
    }
    if (name == "challenge") {
        // A challenge is refused under PLAIN, or once the server's signature has already been
        // verified.
        if (!m_scram || m_scramVerified) {
            CloseWithError(XmppEngine::ERROR_AUTH, 0);
            return;
        }
        XmlElement response({NS_SASL, "response"});
        // A challenge is first tried as the server's final message. If it is not one, it is taken
        // as the server's first message and answered with the client's final message.
        if (m_scram->verifyServerFinal(*data)) {
            // The server's signature came as a last challenge: an empty response asks for success.
            m_scramVerified = true;
        } else {
            const std::string final = m_scram->clientFinal(*data);
            if (final.empty()) {
                // Neither an acceptable first message nor the server's signature.
                CloseWithError(XmppEngine::ERROR_AUTH, 0, SignInFailure::Cause::ServerProofFailed);
                return;
            }
            response.addText(base64Encode(final));
        }
        SendElement(response);
        return;
    }
    if (name == "success") {
        // A SCRAM server proves that it knows the password too; without that proof the sign-in
        // fails.
        if (m_scram && !m_scramVerified && !m_scram->verifyServerFinal(*data)) {
            CloseWithError(XmppEngine::ERROR_AUTH, 0, SignInFailure::Cause::ServerProofFailed);
            return;
        }
        // After success the stream restarts, and m_authenticated sends the next features on to
        // binding.
        m_scram.reset();
        m_authenticated = true;
        OpenStream();
    }
}

void XmppClient::OnBindResult(const XmlElement& stanza) {
    const XmlElement* bind = stanza.firstChild(QN_BIND);
    const XmlElement* jidElement = bind ? bind->firstChild({NS_BIND, "jid"}) : nullptr;
    const Jid jid(jidElement ? jidElement->text() : std::string());
    // The bound JID is the identity every later check of a sender rests on: it must be a resource
    // of the account that signed in, whatever the server says.
    if (stanza.attr(QN_TYPE) != STR_RESULT) {
        CloseWithError(XmppEngine::ERROR_BIND, 0);
        return;
    }
    // A bare JID is refused: the bound address must carry a resource, and its bare part must be
    // the account's.
    if (!jid.isValid() || jid.isBare()) {
        CloseWithError(XmppEngine::ERROR_BIND, 0, SignInFailure::Cause::NotXmpp);
        return;
    }
    if (!jid.bareEquals(account())) {
        CloseWithError(XmppEngine::ERROR_BIND, 0, SignInFailure::Cause::ForeignBind);
        return;
    }
    m_jid = jid;
    // When no session is required, binding alone opens the stream.
    if (!m_sessionRequired) {
        SetOpen();
        return;
    }
    m_requestId = NextId();
    XmlElement iq(QN_IQ);
    iq.setAttr(QN_TYPE, STR_SET);
    iq.setAttr(QN_ID, m_requestId);
    iq.addChild(QN_SESSION);
    m_phase = Phase::StartingSession;
    SendElement(iq);
}

void XmppClient::OnSessionResult(const XmlElement& stanza) {
    if (stanza.attr(QN_TYPE) != STR_RESULT) {
        CloseWithError(XmppEngine::ERROR_BIND, 0);
        return;
    }
    SetOpen();
}

Jid XmppClient::account() const {
    // The account is the settings' user at the settings' host, not at the server actually
    // connected to.
    return Jid(m_settings.user, m_settings.host);
}

void XmppClient::SetOpen() {
    m_loginTimer.reset();
    m_phase = Phase::Open;
    SetState(XmppEngine::STATE_OPEN);
}

void XmppClient::DispatchStanza(const XmlElement& stanza) {
    const std::weak_ptr<char> alive = m_lifetime;
    const auto handlers = m_handlers;  // tasks made by a handler see the next stanza
    // Peek handlers see every stanza, but their return value is ignored, so they cannot take it.
    for (XmppTask* task : handlers[XmppTask::HL_PEEK]) {
        // A task stopped earlier in this dispatch is still in the copy; the IsRunning check skips
        // it.
        if (task->IsRunning())
            task->HandleStanza(stanza);
        if (alive.expired() || m_phase != Phase::Open)
            return;
    }
    // The levels run from HL_SINGLE to HL_ALL in numeric order, and the first task that returns
    // true takes the stanza and ends the dispatch.
    for (int level = XmppTask::HL_SINGLE; level <= XmppTask::HL_ALL; ++level) {
        for (XmppTask* task : handlers[level]) {
            if (!task->IsRunning())
                continue;
            const bool taken = task->HandleStanza(stanza);
            if (alive.expired() || m_phase != Phase::Open || taken)
                return;
        }
    }
    // No task took the stanza. An iq get or set gets a service-unavailable error, since it asked
    // for an answer; other stanzas are dropped.
    const std::string& type = stanza.attr(QN_TYPE);
    if (stanza.name() == QN_IQ && (type == STR_GET || type == STR_SET))
        SendIqError(stanza, "cancel", "service-unavailable");
}

void XmppClient::SendIqError(const XmlElement& request, const std::string& type,
                             const std::string& condition) {
    XmlElement reply(QN_IQ);
    reply.setAttr(QN_TYPE, STR_ERROR);
    // The reply goes back to the sender when the request named one; the id is copied, and is empty
    // when the request had none.
    if (request.hasAttr(QN_FROM))
        reply.setAttr(QN_TO, request.attr(QN_FROM));
    reply.setAttr(QN_ID, request.attr(QN_ID));
    XmlElement* error = reply.addChild(QN_ERROR);
    error->setAttr(QN_TYPE, type);
    error->addChild({NS_STANZAS, condition});
    SendElement(reply);
}

bool XmppClient::SendElement(const XmlElement& element) {
    // Elements are written with the client namespace in scope, so stanzas in that namespace carry
    // no xmlns.
    const std::string text = element.str(NS_CLIENT);
    if (element.name().ns != NS_SASL)
        return Write(text, text);
    // SASL elements carry credentials: the log gets the element without its content.
    XmlElement redacted(element.name());
    // Example: an auth element with mechanism='SCRAM-SHA-256' and base64 content is logged as an
    // empty auth element with just that attribute.
    for (const auto& attribute : element.attributes())
        redacted.setAttr(attribute.name, attribute.value);
    return Write(text, redacted.str(NS_CLIENT));
}

bool XmppClient::Write(std::string_view text, std::string_view logged) {
    // A failed write closes the client, and only text that was written is logged.
    if (!m_socket->Write(text.data(), text.size())) {
        CloseWithError(XmppEngine::ERROR_SOCKET, m_socket->GetError());
        return false;
    }
    SignalLogOutput.emit(logged.data(), static_cast<int>(logged.size()));
    return true;
}

void XmppClient::CloseWithError(XmppEngine::Error error, int subcode, SignInFailure::Cause cause) {
    // Only the first close counts; later calls, including one from a failed write of the stream
    // end below, return here.
    if (m_phase == Phase::Closed || m_phase == Phase::Idle)
        return;
    // Before the socket connects, no stream header has been sent, so no stream end is written.
    const bool streamStarted = m_phase != Phase::Connecting;
    // The phase is set to Closed first so that any reentrant call returns at the check above.
    m_phase = Phase::Closed;
    m_error = error;
    m_subcode = subcode;
    // A None cause leaves m_failure as it was. For NoAddress the host is the name that was looked
    // up, which may be the explicit server's name.
    if (cause != SignInFailure::Cause::None)
        m_failure = {cause,
                     cause == SignInFailure::Cause::NoAddress ? m_target.host() : m_settings.host,
                     m_socket->errorReason()};
    m_loginTimer.reset();
    m_parser.stop();
    m_scram.reset();
    // The socket's signals are cut before Close so that closing the socket cannot call back into
    // this client.
    m_socket->SignalConnected.disconnect(this);
    m_socket->SignalSSLConnected.disconnect(this);
    m_socket->SignalRead.disconnect(this);
    m_socket->SignalClosed.disconnect(this);
    if (streamStarted && (m_socket->state() == XmppSocket::STATE_OPEN ||
                          m_socket->state() == XmppSocket::STATE_TLS_OPEN))
        Write(kStreamEnd, kStreamEnd);
    m_socket->Close();
    // Each child task is aborted before listeners hear STATE_CLOSED.
    for (XmppTask* task : children()) task->Abort();
    SetState(XmppEngine::STATE_CLOSED);
}

void XmppClient::SetState(XmppEngine::State state) {
    // Listeners hear each state once; setting the same state again emits nothing.
    if (state == m_state)
        return;
    m_state = state;
    SignalStateChange.emit(state);
}

}  // namespace pellam::rendezvous
