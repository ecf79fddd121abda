// The transport of an XMPP stream: a non-blocking TCP connection on a worker thread's main context
// and TLS (1.2 or newer, through OpenSSL) started on it. TLS verifies the certificate chain against
// the system's store plus an optional CA file, and the certificate's name against the domain given
// to StartTls (the account's domain, whatever host was connected to). Output waits in a bounded
// buffer; reading tells "nothing yet" apart from a failure; Close works in every state.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "rendezvous/runtime/HostAddress.h"
#include "rendezvous/runtime/Signal.h"

typedef struct _GSource GSource;
typedef struct _GSocketConnection GSocketConnection;
typedef struct _GCancellable GCancellable;
typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace pellam::rendezvous {

class WorkerThread;

class XmppSocket {
public:
    enum State {
        STATE_CLOSED = 0,
        STATE_CLOSING = 1,  // failed; the closed signal follows from the main loop
        STATE_CONNECTING = 2,
        STATE_OPEN = 3,
        STATE_TLS_CONNECTING = 4,
        STATE_TLS_OPEN = 5,
    };

    // Why the socket closed (GetError); errorDetail() adds the system, OpenSSL or certificate code.
    enum Error {
        ERROR_NONE = 0,
        ERROR_CONNECT = 1,        // no address accepted the connection, or no resolver answered
        ERROR_READ = 2,
        ERROR_WRITE = 3,
        ERROR_PEER_CLOSED = 4,    // the server closed the connection
        ERROR_TLS = 5,            // the TLS handshake or a TLS record failed
        ERROR_CERTIFICATE = 6,    // the server's certificate is not trusted or names another domain
        ERROR_OUTPUT_FULL = 7,    // more output waited than the buffer holds
        ERROR_NO_ADDRESS = 8,     // the resolver answered that the name has no address
    };

    static constexpr std::size_t kMaxOutputBytes = 1024 * 1024;

    // The socket runs on worker's context and must be used on that thread only.
    explicit XmppSocket(WorkerThread& worker);
    ~XmppSocket();
    XmppSocket(const XmppSocket&) = delete;
    XmppSocket& operator=(const XmppSocket&) = delete;

    State state() const { return m_state; }
    int GetError() const { return m_error; }
    int errorDetail() const { return m_errorDetail; }
    // OpenSSL's text for a certificate or TLS handshake failure ("hostname mismatch"); else empty.
    const std::string& errorReason() const { return m_errorReason; }
    // A PEM file of certificates that TLS trusts besides the system's (private servers); empty for none.
    void SetCaFile(std::string caFile) { m_caFile = std::move(caFile); }
    // Whether TLS can take caFile as SetCaFile's file: it can be read and holds certificates.
    static bool CaFileLoads(const std::string& caFile);

    // Starts connecting (the name is resolved without blocking); false when the socket is not closed.
    bool Connect(const HostAddress& address);
    // Reads up to length bytes; true with *count > 0, or false when nothing is there yet or the read
    // failed (the socket then closes with an error after the read signal's slots have returned).
    bool Read(char* data, std::size_t length, std::size_t* count);
    // Queues bytes and sends what the connection takes. Before the connection (or TLS) is up the
    // bytes only wait. False when the socket is closed or closing, or the buffer would overflow
    // (the socket then closes with ERROR_OUTPUT_FULL).
    bool Write(const char* data, std::size_t length);
    // Tries once to send what waits, then closes; emits SignalClosed when it was not closed already.
    bool Close();
    // Starts the TLS handshake, the name checked against domain; false unless the state is open.
    bool StartTls(const std::string& domain);

    Signal<> SignalConnected;
    Signal<> SignalSSLConnected;
    // Slots read until Read gives false; what they leave is read and dropped after them, so that
    // an end or a failure still shows when nobody reads.
    Signal<> SignalRead;
    Signal<> SignalClosed;

private:
    struct ConnectRequest;
    static void onConnected(void* sourceObject, void* result, void* request);
    static int onSocketEvent(GSource* source, unsigned events, void* self);
    static int onDeferredClose(void* self);

    void watch();
    void updateWatch();
    void handleEvent(unsigned events);
    void continueHandshake();
    void flush();
    // Fails the connection: state closing now, the closed signal from the main loop.
    void fail(Error error, int detail, std::string reason = {});
    void release();
    int tlsError(int result);

    WorkerThread& m_worker;
    std::string m_caFile;
    State m_state = STATE_CLOSED;
    int m_error = ERROR_NONE;
    int m_errorDetail = 0;
    std::string m_errorReason;
    std::string m_output;
    ConnectRequest* m_request = nullptr;
    GSocketConnection* m_connection = nullptr;
    int m_fd = -1;
    GSource* m_watch = nullptr;
    void* m_watchTag = nullptr;
    GSource* m_deferredClose = nullptr;
    SSL_CTX* m_tlsContext = nullptr;
    SSL* m_tls = nullptr;
    bool m_tlsReadWantsWrite = false;
    bool m_tlsWriteWantsRead = false;
    bool m_drained = false;  // since the last read signal, a read found nothing more or failed
    std::shared_ptr<char> m_lifetime = std::make_shared<char>();
};

}  // namespace pellam::rendezvous
