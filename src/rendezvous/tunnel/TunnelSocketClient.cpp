#include "rendezvous/tunnel/TunnelSocketClient.h"

#include <cerrno>

#include <arpa/inet.h>
#include <glib-unix.h>
#include <glib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/LoopbackPeer.h"
#include "core/net/SocketAddress.h"
#include "rendezvous/runtime/ContextSources.h"
#include "rendezvous/tunnel/SocketStream.h"
#include "rendezvous/tunnel/TunnelRelay.h"

namespace pellam::rendezvous {

namespace {

// Room for the session's own connection next to other programs' connections that wait to be
// refused (the SSH tunnel's listener has the same).
constexpr int kListenBacklog = SOMAXCONN;

}  // namespace

TunnelSocketClient::TunnelSocketClient(GMainContext* context, TunnelSessionClient* tunnels)
    : m_context(context), m_tunnels(tunnels)
{
}

TunnelSocketClient::~TunnelSocketClient()
{
    *m_alive = false;
    CloseListener();
}

bool TunnelSocketClient::CreateTunnelListenerToServer(const Jid& server, const HostAddress& requested,
                                                      HostAddress* actual)
{
    m_server = server;
    if (m_listener >= 0 && requested.port() != 0 && requested == m_bound) {
        *actual = m_bound;
        return true;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(requested.port());
    if (inet_pton(AF_INET, requested.host().c_str(), &address.sin_addr) != 1 ||
        (ntohl(address.sin_addr.s_addr) >> 24) != 127)
        return false;
    CloseListener();
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    socklen_t length = sizeof address;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, kListenBacklog) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    m_listener = fd;
    m_bound = HostAddress(requested.host(), ntohs(address.sin_port));
    *actual = m_bound;
    m_watch = g_unix_fd_source_new(fd, G_IO_IN);
    g_source_set_callback(
        m_watch,
        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(+[](int, GIOCondition, gpointer data) -> gboolean {
            static_cast<TunnelSocketClient*>(data)->OnListenerConnect();
            return G_SOURCE_CONTINUE;  // the listener's source was destroyed if it took its one connection
        })),
        this, nullptr);
    g_source_attach(m_watch, m_context);
    // A listener nobody connected to does not wait for ever.
    m_expiry = StartTimer(
        m_context, static_cast<unsigned>(std::chrono::milliseconds(TunnelRelay::kOpenTimeout).count()),
        [](gpointer data) -> gboolean {
            auto* self = static_cast<TunnelSocketClient*>(data);
            g_source_unref(self->m_expiry);
            self->m_expiry = nullptr;
            self->CloseListener();
            return G_SOURCE_REMOVE;
        },
        this);
    return true;
}

void TunnelSocketClient::OnListenerConnect()
{
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0)
        return;  // the pending connection vanished: keep waiting for one
    // One connection a turn: a program that connects in a loop cannot hold the thread here.
    if (!isOwnLoopbackConnection(SocketAddress(reinterpret_cast<const sockaddr*>(&peer), length), m_bound.port())) {
        ::close(fd);  // another program's: closed unread, and the session's own may still come
        return;
    }
    CloseListener();
    std::unique_ptr<ByteStream> local =
        m_factory ? m_factory->SocketToStream(m_context, fd) : std::make_unique<SocketStream>(m_context, fd);
    std::unique_ptr<ByteStream> tunnel = m_tunnels->CreateTunnel(m_server, kTunnelDescription);
    const Jid server = m_server;
    if (!tunnel) {
        local->close();
        SignalTunnelEnded.emit(server, EACCES);
        return;
    }
    TunnelRelay::Start(m_context, std::move(local), std::move(tunnel),
                       [this, alive = std::weak_ptr<bool>(m_alive), server](int error) {
                           if (alive.lock())
                               SignalTunnelEnded.emit(server, error);
                       });
}

void TunnelSocketClient::CloseListener()
{
    DestroySource(m_watch);
    DestroySource(m_expiry);
    if (m_listener >= 0) {
        ::close(m_listener);
        m_listener = -1;
    }
}

}  // namespace pellam::rendezvous
