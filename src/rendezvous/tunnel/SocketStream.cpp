/*
 * Implements a non-blocking TCP ByteStream that runs on one GLib main context. A stream either
 * adopts a descriptor that is already connected, or is made by connectTo. connectTo starts GLib's
 * asynchronous connect, and onConnected later receives a duplicate of the connection's descriptor.
 * read and write call recv and send directly; when the socket would block, they arm a one-shot fd
 * source whose callback reports SE_READ, SE_WRITE or SE_CLOSE through signalEvent. close cancels a
 * pending connect, removes both watches, closes the descriptor and leaves the state Closed.
 */
#include "rendezvous/tunnel/SocketStream.h"

#include <cerrno>

#include <gio/gio.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rendezvous/runtime/ContextSources.h"

namespace pellam::rendezvous {

namespace {

// Turns a GIO connect error into the errno value carried by SE_CLOSE. A null error, another error
// domain or any other code gives EIO.
int errnoOf(const GError* error)
{
    if (error && error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_CONNECTION_REFUSED: return ECONNREFUSED;
        case G_IO_ERROR_TIMED_OUT: return ETIMEDOUT;
        case G_IO_ERROR_HOST_UNREACHABLE: return EHOSTUNREACH;
        case G_IO_ERROR_NETWORK_UNREACHABLE: return ENETUNREACH;
        default: break;
        }
    }
    return EIO;
}

// Called on the context the connect started from; the stream may be gone (cancelled) by then.
struct ConnectRequest {
    // A heap box passed to the async connect as user data; the callback frees it in every case,
    // cancelled or not.
    SocketStream* stream;
};

}  // namespace

SocketStream::SocketStream(GMainContext* context) : m_context(context) {}

SocketStream::SocketStream(GMainContext* context, int fd) : m_context(context), m_fd(fd), m_state(StreamState::Open)
{
    // Non-blocking mode lets recv and send return EAGAIN instead of stalling the context. The
    // GError is not requested, so a failure here goes unreported.
    g_unix_set_fd_nonblocking(m_fd, TRUE, nullptr);
    // Armed at once, so bytes already waiting on an accepted socket produce SE_READ.
    watchRead();
}

std::unique_ptr<SocketStream> SocketStream::connectTo(GMainContext* context, const std::string& host, uint16_t port)
{
    // Uses new rather than make_unique because this constructor is private.
    std::unique_ptr<SocketStream> stream(new SocketStream(context));
    stream->startConnect(host, port);
    return stream;
}

void SocketStream::startConnect(const std::string& host, uint16_t port)
{
    // Marks a connect as pending: close cancels it, and onConnected clears it.
    m_connecting = g_cancellable_new();
    GSocketClient* client = g_socket_client_new();
    // With m_context pushed as thread default, GIO delivers the completion callback on m_context
    // rather than on the caller's default context.
    g_main_context_push_thread_default(m_context);
    g_socket_client_connect_to_host_async(
        client, host.c_str(), port, m_connecting,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GSocketConnection* connection =
                g_socket_client_connect_to_host_finish(G_SOCKET_CLIENT(source), result, &error);
            auto* request = static_cast<ConnectRequest*>(data);
            // A cancelled connect means close has already run, so the stream pointer is not
            // touched.
            if (!g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                int fd = -1;
                if (connection)
                    fd = dup(g_socket_get_fd(g_socket_connection_get_socket(connection)));
                // The error is 0 on success, errno when dup failed, or the mapped GIO error when
                // the connect itself failed.
                request->stream->onConnected(fd, connection ? (fd < 0 ? errno : 0) : errnoOf(error));
            }
            if (connection)
                g_object_unref(connection);
            g_clear_error(&error);
            delete request;
        },
        new ConnectRequest{this});
    g_main_context_pop_thread_default(m_context);
    g_object_unref(client);
}

void SocketStream::onConnected(int fd, int error)
{
    g_clear_object(&m_connecting);
    // fd is -1 after a failed connect or a failed dup. The stream goes straight to Closed and
    // reports the error, or EIO when the error is 0.
    if (fd < 0) {
        m_state = StreamState::Closed;
        signalEvent(SE_CLOSE, error ? error : EIO);
        return;
    }
    m_fd = fd;
    g_unix_set_fd_nonblocking(m_fd, TRUE, nullptr);
    m_state = StreamState::Open;
    watchRead();
    signalEvent(SE_OPEN, 0);
}

SocketStream::~SocketStream()
{
    close();
}

StreamResult SocketStream::read(void* buffer, std::size_t size, std::size_t* count, int* error)
{
    // Opening reads as Block, so the caller waits for SE_OPEN; Closed reads as Eos.
    if (m_state != StreamState::Open)
        return m_state == StreamState::Opening ? StreamResult::Block : StreamResult::Eos;
    const ssize_t n = ::recv(m_fd, buffer, size, 0);
    if (n > 0) {
        *count = static_cast<std::size_t>(n);
        return StreamResult::Success;
    }
    // A return of 0 is the peer's orderly shutdown.
    if (n == 0)
        return StreamResult::Eos;
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // Only a read that would block arms the read watch, so a stream whose reader is not
        // waiting holds no source.
        watchRead();
        return StreamResult::Block;
    }
    if (error)
        *error = errno;
    return StreamResult::Error;
}

StreamResult SocketStream::write(const void* data, std::size_t size, std::size_t* count, int* error)
{
    if (m_state != StreamState::Open)
        return m_state == StreamState::Opening ? StreamResult::Block : StreamResult::Eos;
    // MSG_NOSIGNAL keeps a send to a reset peer from raising SIGPIPE; the failure comes back
    // through errno instead.
    const ssize_t n = ::send(m_fd, data, size, MSG_NOSIGNAL);
    // A partial send counts as Success with the short count; the caller writes the rest itself.
    if (n >= 0) {
        *count = static_cast<std::size_t>(n);
        return StreamResult::Success;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        watchWrite();
        return StreamResult::Block;
    }
    if (error)
        *error = errno;
    return StreamResult::Error;
}

void SocketStream::close()
{
    if (m_connecting) {
        g_cancellable_cancel(m_connecting);
        g_clear_object(&m_connecting);
    }
    // The watches go before the descriptor is closed, so no source is left polling that descriptor
    // number.
    stopWatching();
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    m_state = StreamState::Closed;
}

void SocketStream::watchRead()
{
    // Returns early while a watch is already armed, so repeated would-block reads add no second
    // source. It also returns early when there is no descriptor.
    if (m_readWatch || m_fd < 0)
        return;
    m_readWatch = g_unix_fd_source_new(m_fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR));
    // The double cast passes the three-argument static handler as a GSourceFunc; unix fd sources
    // call it with the descriptor, the condition and the user data.
    g_source_set_callback(m_readWatch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&onReadReady)), this,
                          nullptr);
    g_source_attach(m_readWatch, m_context);
}

void SocketStream::watchWrite()
{
    if (m_writeWatch || m_fd < 0)
        return;
    m_writeWatch = g_unix_fd_source_new(m_fd, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR));
    g_source_set_callback(m_writeWatch, reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(&onWriteReady)),
                          this, nullptr);
    g_source_attach(m_writeWatch, m_context);
}

void SocketStream::stopWatching()
{
    DestroySource(m_readWatch);
    DestroySource(m_writeWatch);
}

// Readable: a peek tells data (SE_READ) from the peer's close with nothing left to read (SE_CLOSE).
int SocketStream::onReadReady(int, unsigned, void* data)
{
    auto* self = static_cast<SocketStream*>(data);
    // The watch is one-shot and is released before anything else runs, so a read that blocks again
    // can arm a fresh one.
    DestroySource(self->m_readWatch);
    char probe;
    // Peeking leaves the byte in the socket for the consumer's own read.
    const ssize_t n = ::recv(self->m_fd, &probe, 1, MSG_PEEK);
    if (n > 0) {
        self->signalEvent(SE_READ, 0);
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        self->watchRead();
    } else {
        // 0 when the peek saw end of stream, otherwise the recv error; a socket flagged HUP or ERR
        // ends up here.
        const int error = n == 0 ? 0 : errno;
        // The stream is closed before signalling, so the handler sees it as Closed and its reads
        // return Eos.
        self->close();
        self->signalEvent(SE_CLOSE, error);
    }
    return G_SOURCE_REMOVE;
}

int SocketStream::onWriteReady(int, unsigned, void* data)
{
    auto* self = static_cast<SocketStream*>(data);
    DestroySource(self->m_writeWatch);
    // SE_WRITE only invites the writer to retry; send finds out how much room there really is.
    self->signalEvent(SE_WRITE, 0);
    return G_SOURCE_REMOVE;
}

}  // namespace pellam::rendezvous
