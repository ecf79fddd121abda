// XmppSocket for the XMPP client's fuzz target: the same class (XmppSocket.h) with its operations
// defined over ScriptedXmppServer instead of a TCP connection and OpenSSL. Linked into the target
// ahead of the rendezvous libraries, so the real XmppSocket.cpp is never taken from them. It keeps
// the real socket's rules that the client depends on: the states, events from the loop rather
// than from inside the call that caused them, reads that say "nothing yet", a failure that closes
// from the loop, and no writes once closed.
#include <algorithm>
#include <cstring>
#include <memory>

#include "ScriptedXmppServer.h"
#include "rendezvous/runtime/WorkerThread.h"
#include "rendezvous/xmpp/XmppSocket.h"

namespace pellam::fuzz {

ScriptedXmppServer& scriptedXmppServer() {
    static ScriptedXmppServer server;
    return server;
}

void ScriptedXmppServer::deliver(std::string_view bytes) {
    pending.assign(bytes);
    if (socket)
        socket->SignalRead.emit();
    pending.clear();
}

void ScriptedXmppServer::close() {
    closed = true;
    if (socket)
        socket->SignalRead.emit();  // the read that finds the end
}

}  // namespace pellam::fuzz

namespace pellam::rendezvous {

using fuzz::scriptedXmppServer;

XmppSocket::XmppSocket(WorkerThread& worker) : m_worker(worker) {
    scriptedXmppServer().socket = this;
}

XmppSocket::~XmppSocket() {
    if (scriptedXmppServer().socket == this)
        scriptedXmppServer().socket = nullptr;
}

bool XmppSocket::Connect(const HostAddress& address) {
    if (m_state != STATE_CLOSED || address.isEmpty())
        return false;
    m_state = STATE_CONNECTING;
    m_worker.post([this, alive = std::weak_ptr<char>(m_lifetime)] {
        if (alive.expired() || m_state != STATE_CONNECTING)
            return;
        m_state = STATE_OPEN;
        SignalConnected.emit();
    });
    return true;
}

bool XmppSocket::Read(char* data, std::size_t length, std::size_t* count) {
    *count = 0;
    if (length == 0 || (m_state != STATE_OPEN && m_state != STATE_TLS_OPEN))
        return false;
    std::string& pending = scriptedXmppServer().pending;
    if (pending.empty()) {
        if (scriptedXmppServer().closed)
            fail(ERROR_PEER_CLOSED, 0);
        return false;
    }
    *count = std::min(length, pending.size());
    std::memcpy(data, pending.data(), *count);
    pending.erase(0, *count);
    return true;
}

bool XmppSocket::Write(const char* data, std::size_t length) {
    if (m_state == STATE_CLOSED || m_state == STATE_CLOSING)
        return false;
    if (scriptedXmppServer().onWrite)
        scriptedXmppServer().onWrite({data, length}, m_state == STATE_TLS_OPEN);
    return true;
}

bool XmppSocket::Close() {
    if (m_state == STATE_CLOSED)
        return false;
    m_state = STATE_CLOSED;
    SignalClosed.emit();
    return true;
}

bool XmppSocket::StartTls(const std::string& domain) {
    if (m_state != STATE_OPEN || domain.empty())
        return false;
    m_state = STATE_TLS_CONNECTING;
    m_worker.post([this, alive = std::weak_ptr<char>(m_lifetime)] {
        if (alive.expired() || m_state != STATE_TLS_CONNECTING)
            return;
        m_state = STATE_TLS_OPEN;
        SignalSSLConnected.emit();
    });
    return true;
}

void XmppSocket::fail(Error error, int detail, std::string reason) {
    if (m_state == STATE_CLOSED || m_state == STATE_CLOSING)
        return;
    m_state = STATE_CLOSING;
    m_error = error;
    m_errorDetail = detail;
    m_errorReason = std::move(reason);
    m_worker.post([this, alive = std::weak_ptr<char>(m_lifetime)] {
        if (alive.expired() || m_state != STATE_CLOSING)
            return;
        m_state = STATE_CLOSED;
        SignalClosed.emit();
    });
}

}  // namespace pellam::rendezvous
