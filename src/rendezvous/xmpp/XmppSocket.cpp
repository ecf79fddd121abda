/*
 * Wraps a non-blocking TCP connection on the worker's GLib context, which can be upgraded to
 * client TLS through OpenSSL. Connect resolves the address and connects asynchronously. Once the
 * connection is open, one GSource watches the descriptor, and handleEvent flushes queued output
 * and emits SignalRead for readers, who call Read until it returns false. StartTls moves to the
 * handshake state, after which SSL_read and SSL_write replace recv and send, and two flags track
 * OpenSSL's crossed wants. fail marks the socket closing and emits SignalClosed later from an idle
 * callback, while Close releases and emits at once; weak copies of m_lifetime guard each signal
 * that could destroy the socket.
 */
#include "rendezvous/xmpp/XmppSocket.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <gio/gio.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>

#include "rendezvous/runtime/WorkerThread.h"

namespace pellam::rendezvous {

namespace {

// A BIO over the non-blocking socket that never raises SIGPIPE (OpenSSL's own uses write()).
BIO_METHOD* socketBioMethod()
{
    // The method table is built once per process and shared by every socket; the descriptor lives
    // in the BIO's data pointer, and the BIO does not own it.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "xmpp socket");
        BIO_meth_set_write(m, [](BIO* bio, const char* data, int length) -> int {
            BIO_clear_retry_flags(bio);
            // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that
            // would end the process.
            const ssize_t n = ::send(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(length),
                                     MSG_NOSIGNAL);
            // Setting the retry flag makes OpenSSL report SSL_ERROR_WANT_WRITE instead of a fatal
            // error; any other failure returns -1 with errno left for SSL_ERROR_SYSCALL.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                BIO_set_retry_write(bio);
            return static_cast<int>(n);
        });
        BIO_meth_set_read(m, [](BIO* bio, char* data, int length) -> int {
            BIO_clear_retry_flags(bio);
            const ssize_t n = ::recv(static_cast<int>(BIO_get_fd(bio, nullptr)), data, static_cast<size_t>(length), 0);
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
                BIO_set_retry_read(bio);
            return static_cast<int>(n);
        });
        // Only set-fd, get-fd and flush are answered, and every other control gets 0.
        BIO_meth_set_ctrl(m, [](BIO* bio, int command, long, void* pointer) -> long {
            switch (command) {
            case BIO_C_SET_FD:
                BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(*static_cast<int*>(pointer))));
                BIO_set_init(bio, 1);
                return 1;
            case BIO_C_GET_FD:
                return static_cast<long>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
            // Flush succeeds at once, because each write goes straight to the kernel.
            case BIO_CTRL_FLUSH:
                return 1;
            default:
                return 0;
            }
        });
        return m;
    }();
    return method;
}

// Wipes every byte the buffer ever held, then empties it.
void wipe(std::string& buffer)
{
    // Resizing to the capacity brings the bytes beyond the current size into the range of the
    // cleanse.
    buffer.resize(buffer.capacity());
    OPENSSL_cleanse(buffer.data(), buffer.size());
    buffer.clear();
}

}  // namespace

struct XmppSocket::ConnectRequest {
    XmppSocket* socket;  // null once the socket no longer waits for it
    GCancellable* cancellable;
};

namespace {

// base must stay the first member, so that the GSource pointer GLib passes back can be cast to
// SocketSource; g_source_new allocates sizeof(SocketSource) for that reason.
struct SocketSource {
    GSource base;
    XmppSocket* socket;
    gpointer tag;
};

}  // namespace

XmppSocket::XmppSocket(WorkerThread& worker) : m_worker(worker) {}

XmppSocket::~XmppSocket()
{
    release();
}

bool XmppSocket::Connect(const HostAddress& address)
{
    // Only a closed socket connects, so a second Connect while connecting or open returns false.
    if (m_state != STATE_CLOSED || address.isEmpty())
        return false;
    m_error = ERROR_NONE;
    m_errorDetail = 0;
    m_errorReason.clear();
    // The request lives on the heap apart from the socket, so the callback can still read it after
    // the socket is gone; release nulls its socket pointer and cancels it.
    m_request = new ConnectRequest{this, g_cancellable_new()};
    GSocketClient* client = g_socket_client_new();
    g_socket_client_set_enable_proxy(client, FALSE);
    GSocketConnectable* connectable = g_network_address_new(address.host().c_str(), address.port());
    // The result arrives on the context that is the thread's default when the request starts.
    g_main_context_push_thread_default(m_worker.context());
    g_socket_client_connect_async(
        client, connectable, m_request->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) { onConnected(source, result, data); }, m_request);
    // The worker's context is default only while the request starts, so the pop must follow at
    // once.
    g_main_context_pop_thread_default(m_worker.context());
    g_object_unref(connectable);
    g_object_unref(client);
    m_state = STATE_CONNECTING;
    return true;
}

void XmppSocket::onConnected(void* source, void* result, void* data)
{
    auto* request = static_cast<ConnectRequest*>(data);
    GError* error = nullptr;
    GSocketConnection* connection =
        g_socket_client_connect_finish(G_SOCKET_CLIENT(source), G_ASYNC_RESULT(result), &error);
    XmppSocket* self = request->socket;
    // The request is freed here in every case, whether or not a socket still waits for it.
    g_object_unref(request->cancellable);
    delete request;
    if (!self) {
        if (connection)
            g_object_unref(connection);
        g_clear_error(&error);
        return;
    }
    self->m_request = nullptr;
    if (!connection) {
        const int code = error ? error->code : 0;
        // A name that does not resolve is told apart from a connection that was refused or could
        // not be reached.
        const bool noAddress = g_error_matches(error, G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND);
        g_clear_error(&error);
        self->fail(noAddress ? ERROR_NO_ADDRESS : ERROR_CONNECT, code);
        return;
    }
    self->m_connection = connection;
    GSocket* socket = g_socket_connection_get_socket(connection);
    // With blocking off, recv and send return EAGAIN instead of stalling the worker thread.
    g_socket_set_blocking(socket, FALSE);
    self->m_fd = g_socket_get_fd(socket);
    self->m_state = STATE_OPEN;
    self->watch();
    const std::weak_ptr<char> alive = self->m_lifetime;
    // A listener may close or destroy the socket; output written while connecting is flushed only
    // if the socket is still alive and open.
    self->SignalConnected.emit();
    if (alive.expired() || self->m_state != STATE_OPEN)
        return;
    self->flush();
}

void XmppSocket::watch()
{
    static GSourceFuncs funcs = {nullptr, nullptr,
                                 [](GSource* source, GSourceFunc, gpointer) -> gboolean {
                                     auto* s = reinterpret_cast<SocketSource*>(source);
                                     return onSocketEvent(source, g_source_query_unix_fd(source, s->tag), s->socket);
                                 },
                                 nullptr, nullptr, nullptr};
    // The watch starts with reads only, and updateWatch adds G_IO_OUT when something has to be
    // written.
    m_watch = g_source_new(&funcs, sizeof(SocketSource));
    auto* source = reinterpret_cast<SocketSource*>(m_watch);
    source->socket = this;
    source->tag = g_source_add_unix_fd(m_watch, m_fd, G_IO_IN);
    m_watchTag = source->tag;
    g_source_attach(m_watch, m_worker.context());
}

void XmppSocket::updateWatch()
{
    if (!m_watch)
        return;
    if (m_state == STATE_CLOSING) {
        // A closing socket watches nothing, so no events arrive between fail and the deferred
        // close.
        g_source_modify_unix_fd(m_watch, m_watchTag, static_cast<GIOCondition>(0));
        return;
    }
    // When SSL_read returned WANT_WRITE, the socket must wait for writability even with no output
    // queued.
    bool wantWrite = m_tlsReadWantsWrite;
    if (m_state == STATE_TLS_CONNECTING)
        wantWrite = wantWrite || SSL_want_write(m_tls);
    else if (m_state == STATE_OPEN || m_state == STATE_TLS_OPEN)
        wantWrite = wantWrite || (!m_output.empty() && !m_tlsWriteWantsRead);
    g_source_modify_unix_fd(m_watch, m_watchTag, static_cast<GIOCondition>(G_IO_IN | (wantWrite ? G_IO_OUT : 0)));
}

int XmppSocket::onSocketEvent(GSource*, unsigned events, void* self)
{
    static_cast<XmppSocket*>(self)->handleEvent(events);
    return G_SOURCE_CONTINUE;
}

void XmppSocket::handleEvent(unsigned events)
{
    const std::weak_ptr<char> alive = m_lifetime;
    // During the handshake, any event just drives SSL_connect once more.
    if (m_state == STATE_TLS_CONNECTING) {
        continueHandshake();
        return;
    }
    if (m_state != STATE_OPEN && m_state != STATE_TLS_OPEN)
        return;
    const bool readable = events & (G_IO_IN | G_IO_HUP | G_IO_ERR);
    const bool writable = events & G_IO_OUT;
    // A TLS write that wanted a read is retried when data arrives, and a read that wanted a write
    // is retried when the socket turns writable.
    if (writable || (readable && m_tlsWriteWantsRead)) {
        m_tlsWriteWantsRead = false;
        flush();
        if (m_state != STATE_OPEN && m_state != STATE_TLS_OPEN)
            return;
    }
    if (readable || (writable && m_tlsReadWantsWrite)) {
        m_tlsReadWantsWrite = false;
        // Read sets m_drained once it reaches "nothing yet", the end or an error, so a value still
        // false means the listener stopped reading early.
        m_drained = false;
        SignalRead.emit();
        if (alive.expired())
            return;
        if (!m_drained && (m_state == STATE_OPEN || m_state == STATE_TLS_OPEN)) {
            // Nobody read to the end: read the rest here so that the failure or end still shows.
            // Once a reader has been told "nothing yet", bytes that come after are left for the
            // next read signal.
            char probe[4096];
            std::size_t count;
            // Any Read that hits the end or an error calls fail, which makes the next Read return
            // false and ends the loop with the close scheduled.
            while (Read(probe, sizeof probe, &count)) {
            }
        }
    }
    updateWatch();
}

bool XmppSocket::Read(char* data, std::size_t length, std::size_t* count)
{
    *count = 0;
    // A zero length returns false without setting m_drained, so it does not count as reading to
    // the end.
    if (length == 0 || (m_state != STATE_OPEN && m_state != STATE_TLS_OPEN))
        return false;
    if (m_state == STATE_TLS_OPEN) {
        ERR_clear_error();
        // SSL_read takes an int, so a longer request is clipped to INT_MAX and the caller reads
        // again.
        const int n = SSL_read(m_tls, data, static_cast<int>(std::min<std::size_t>(length, INT_MAX)));
        if (n > 0) {
            *count = static_cast<std::size_t>(n);
            return true;
        }
        m_drained = true;
        switch (const int e = SSL_get_error(m_tls, n)) {
        // Nothing to read yet; the watch signals again when bytes come.
        case SSL_ERROR_WANT_READ:
            return false;
        case SSL_ERROR_WANT_WRITE:
            m_tlsReadWantsWrite = true;
            updateWatch();
            return false;
        // ZERO_RETURN is the peer's close_notify, which means a clean end.
        case SSL_ERROR_ZERO_RETURN:
            fail(ERROR_PEER_CLOSED, 0);
            break;
        case SSL_ERROR_SYSCALL:
            // SYSCALL with errno 0 is an end of file without close_notify, and it is reported as
            // the peer closing too.
            if (errno == 0)
                fail(ERROR_PEER_CLOSED, 0);
            else
                fail(ERROR_READ, errno);
            break;
        default:
            // An unexpected end of file shows up under this reason and counts as the peer closing;
            // any other reason is a TLS failure, with the SSL error code as its detail.
            fail(ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING ? ERROR_PEER_CLOSED
                                                                                         : ERROR_TLS,
                 e);
        }
        return false;
    }
    // recv returns 0 when the peer has shut the connection in order.
    const ssize_t n = ::recv(m_fd, data, length, 0);
    if (n > 0) {
        *count = static_cast<std::size_t>(n);
        return true;
    }
    m_drained = true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    if (n == 0)
        fail(ERROR_PEER_CLOSED, 0);
    else
        fail(ERROR_READ, errno);
    return false;
}

bool XmppSocket::Write(const char* data, std::size_t length)
{
    if (m_state == STATE_CLOSED || m_state == STATE_CLOSING)
        return false;
    // A write that would take the queue past kMaxOutputBytes fails the whole socket instead of
    // queueing part of a stanza.
    if (m_output.size() + length > kMaxOutputBytes) {
        fail(ERROR_OUTPUT_FULL, 0);
        return false;
    }
    m_output.append(data, length);
    // While connecting or in the handshake, data only queues; onConnected and continueHandshake
    // flush it once the socket opens.
    if (m_state == STATE_OPEN || m_state == STATE_TLS_OPEN)
        flush();
    // Bytes left in the queue still count as success; false means only that the cap or the flush
    // failed the socket.
    return m_state != STATE_CLOSING;
}

void XmppSocket::flush()
{
    // m_tlsWriteWantsRead holds the loop until handleEvent clears it on a read event.
    while (!m_output.empty() && !m_tlsWriteWantsRead) {
        if (m_state == STATE_TLS_OPEN) {
            ERR_clear_error();
            // With the context's partial-write mode n may be less than the size, and the
            // moving-buffer mode lets a retry pass a buffer that appends have moved since.
            const int n = SSL_write(m_tls, m_output.data(), static_cast<int>(std::min<std::size_t>(m_output.size(), INT_MAX)));
            if (n > 0) {
                m_output.erase(0, static_cast<std::size_t>(n));
                continue;
            }
            const int e = SSL_get_error(m_tls, n);
            if (e == SSL_ERROR_WANT_WRITE)
                break;
            if (e == SSL_ERROR_WANT_READ) {
                m_tlsWriteWantsRead = true;
                break;
            }
            // The detail is errno for a system failure and the SSL error code otherwise.
            fail(e == SSL_ERROR_SYSCALL ? ERROR_WRITE : ERROR_TLS, e == SSL_ERROR_SYSCALL ? errno : e);
            return;
        }
        // A socket that is still connecting or in the handshake sends no plain bytes; they wait in
        // the queue.
        if (m_state != STATE_OPEN)
            break;
        const ssize_t n = ::send(m_fd, m_output.data(), m_output.size(), MSG_NOSIGNAL);
        if (n > 0) {
            m_output.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        fail(ERROR_WRITE, n < 0 ? errno : 0);
        return;
    }
    // Once the queue is empty it is wiped, so the bytes it held do not stay in its spare capacity.
    if (m_output.empty())
        wipe(m_output);
    updateWatch();
}

bool XmppSocket::CaFileLoads(const std::string& caFile)
{
    // A throwaway context only checks that the file loads, and nothing from it is kept.
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    const bool loads = context && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) == 1;
    SSL_CTX_free(context);
    ERR_clear_error();
    return loads;
}

bool XmppSocket::StartTls(const std::string& domain)
{
    // Bytes queued for the plain stream would otherwise go out inside TLS once it opens, so a
    // non-empty queue refuses the upgrade.
    if (m_state != STATE_OPEN || domain.empty() || !m_output.empty())
        return false;
    m_tlsContext = SSL_CTX_new(TLS_client_method());
    if (!m_tlsContext)
        return false;
    // TLS below 1.2 is refused, and the peer's certificate must verify against the system store
    // plus m_caFile.
    SSL_CTX_set_min_proto_version(m_tlsContext, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_tlsContext, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_mode(m_tlsContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_set_default_verify_paths(m_tlsContext) != 1 ||
        (!m_caFile.empty() && SSL_CTX_load_verify_locations(m_tlsContext, m_caFile.c_str(), nullptr) != 1)) {
        ERR_clear_error();
        return false;
    }
    m_tls = SSL_new(m_tlsContext);
    BIO* bio = BIO_new(socketBioMethod());
    // With BIO_NOCLOSE the descriptor stays with the GSocketConnection, which release closes.
    BIO_set_fd(bio, m_fd, BIO_NOCLOSE);
    SSL_set_bio(m_tls, bio, bio);
    // SNI and the host name check both use domain; with no partial wildcards, "*.example.org"
    // matches "chat.example.org" but "c*.example.org" matches nothing.
    SSL_set_tlsext_host_name(m_tls, domain.c_str());
    SSL_set_hostflags(m_tls, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(m_tls, domain.c_str()) != 1)
        return false;
    SSL_set_connect_state(m_tls);
    m_state = STATE_TLS_CONNECTING;
    // The first SSL_connect runs at once, and the rest of the handshake continues from socket
    // events.
    continueHandshake();
    return true;
}

void XmppSocket::continueHandshake()
{
    ERR_clear_error();
    const int result = SSL_connect(m_tls);
    if (result == 1) {
        m_state = STATE_TLS_OPEN;
        const std::weak_ptr<char> alive = m_lifetime;
        SignalSSLConnected.emit();
        // Output written during the handshake is flushed only if the listener left the socket
        // alive and in TLS.
        if (alive.expired() || m_state != STATE_TLS_OPEN)
            return;
        flush();
        return;
    }
    const int e = SSL_get_error(m_tls, result);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
        updateWatch();
        return;
    }
    // A failed certificate check is reported as ERROR_CERTIFICATE, with the X509 code and its
    // text, ahead of the generic TLS error.
    const long verify = SSL_get_verify_result(m_tls);
    if (verify != X509_V_OK) {
        fail(ERROR_CERTIFICATE, static_cast<int>(verify), X509_verify_cert_error_string(verify));
        return;
    }
    const unsigned long error = ERR_peek_last_error();
    const char* reason = ERR_reason_error_string(error);
    fail(ERROR_TLS, static_cast<int>(ERR_GET_REASON(error)), reason ? reason : "");
}

void XmppSocket::fail(Error error, int detail, std::string reason)
{
    // The first failure wins: later ones while closing are ignored, so the first error and detail
    // are kept.
    if (m_state == STATE_CLOSED || m_state == STATE_CLOSING)
        return;
    m_state = STATE_CLOSING;
    m_error = error;
    m_errorDetail = detail;
    m_errorReason = std::move(reason);
    updateWatch();
    // SignalClosed comes from an idle callback and not from inside fail, so a listener that
    // destroys the socket never does so in the middle of Read, Write or flush.
    m_deferredClose = g_idle_source_new();
    g_source_set_priority(m_deferredClose, G_PRIORITY_DEFAULT);
    g_source_set_callback(m_deferredClose, &XmppSocket::onDeferredClose, this, nullptr);
    g_source_attach(m_deferredClose, m_worker.context());
}

int XmppSocket::onDeferredClose(void* data)
{
    auto* self = static_cast<XmppSocket*>(data);
    self->release();
    // release also drops m_deferredClose, the source running now, which matches the
    // G_SOURCE_REMOVE returned below.
    self->m_state = STATE_CLOSED;
    self->SignalClosed.emit();
    return G_SOURCE_REMOVE;
}

bool XmppSocket::Close()
{
    if (m_state == STATE_CLOSED)
        return false;
    // Close flushes only what the kernel takes at once; the rest is dropped, because Close does
    // not wait.
    if (m_state == STATE_OPEN || m_state == STATE_TLS_OPEN)
        flush();
    if (m_state == STATE_TLS_OPEN)
        SSL_shutdown(m_tls);  // one try at close_notify; the socket does not wait for the answer
    release();
    m_state = STATE_CLOSED;
    // Unlike fail, Close emits SignalClosed before it returns, so listeners run inside the Close
    // call.
    SignalClosed.emit();
    return true;
}

void XmppSocket::release()
{
    // The pending connect is detached before it is cancelled, so onConnected finds a null socket
    // and only frees the request.
    if (m_request) {
        m_request->socket = nullptr;
        g_cancellable_cancel(m_request->cancellable);
        m_request = nullptr;
    }
    if (m_deferredClose) {
        g_source_destroy(m_deferredClose);
        g_source_unref(m_deferredClose);
        m_deferredClose = nullptr;
    }
    if (m_watch) {
        g_source_destroy(m_watch);
        g_source_unref(m_watch);
        m_watch = nullptr;
    }
    if (m_tls) {
        // SSL_free also frees the BIO attached through SSL_set_bio.
        SSL_free(m_tls);
        m_tls = nullptr;
    }
    if (m_tlsContext) {
        SSL_CTX_free(m_tlsContext);
        m_tlsContext = nullptr;
    }
    if (m_connection) {
        g_io_stream_close(G_IO_STREAM(m_connection), nullptr, nullptr);
        g_object_unref(m_connection);
        m_connection = nullptr;
    }
    // The descriptor belonged to the connection closed above, so here it is only forgotten.
    m_fd = -1;
    m_tlsReadWantsWrite = false;
    m_tlsWriteWantsRead = false;
    wipe(m_output);
}

}  // namespace pellam::rendezvous
