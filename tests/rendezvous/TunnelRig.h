// In-process tunnels for tests: Jingle managers joined by a signalling channel that hands each
// stanza to the manager it is addressed to (with the sender's JID, the way the XMPP server stamps
// it) on the next turn of the loop, and answers stanzas to an absent resource with an error; an
// echo server and a client that pushes a pattern through a tunnel and checks what comes back.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "rendezvous/ContextLoop.h"
#include "rendezvous/tunnel/PortAllocator.h"
#include "rendezvous/tunnel/SessionManager.h"
#include "rendezvous/tunnel/TunnelSessionClient.h"
#include "support/TestSupport.h"

namespace pellam::test {

using namespace pellam::rendezvous;

class FixedPortAllocator : public PortAllocator {
public:
    explicit FixedPortAllocator(PortConfiguration config) : m_config(std::move(config)) {}
    std::unique_ptr<PortAllocatorSession> CreateSession(const std::string&,
                                                        const std::string&) override {
        struct Session : PortAllocatorSession {
            const PortConfiguration* config;
            void GetPortConfigurations(
                std::function<void(const PortConfiguration&)> ready) override {
                ready(*config);
            }
        };
        auto session = std::make_unique<Session>();
        session->config = &m_config;
        return session;
    }

private:
    PortConfiguration m_config;
};

inline PortConfiguration loopbackPorts() {
    PortConfiguration config;
    config.localAddresses = {"127.0.0.1"};
    return config;
}

// One signed-in resource: its session manager and tunnel session client.
struct Endpoint {
    Endpoint(GMainContext* context, const Jid& jid, PortAllocator* allocator,
             std::function<void(const XmlElement&)> deliver)
        : jid(jid), manager(context, jid, allocator), tunnels(jid, &manager) {
        manager.SignalOutgoingMessage.connect(this, std::move(deliver));
    }
    Jid jid;
    SessionManager manager;
    TunnelSessionClient tunnels;
};

class TestSignalling {
public:
    explicit TestSignalling(ContextLoop& loop) : m_loop(loop) {}
    ~TestSignalling() { *m_alive = false; }

    Endpoint* add(const std::string& jid, PortAllocator* allocator) {
        const Jid from(jid);
        auto endpoint = std::make_unique<Endpoint>(
            m_loop.context(), from, allocator,
            [this, from](const XmlElement& stanza) { deliver(from, stanza); });
        Endpoint* raw = endpoint.get();
        m_endpoints[from.str()] = std::move(endpoint);
        return raw;
    }
    void remove(const std::string& jid) { m_endpoints.erase(Jid(jid).str()); }
    int delivered() const { return m_delivered; }
    // Sees every stanza as it is delivered, with the sender's JID stamped on it.
    std::function<void(const XmlElement& stanza)> observe;

private:
    void deliver(const Jid& from, const XmlElement& stanza) {
        std::shared_ptr<XmlElement> copy = stanza.clone();
        copy->setAttr("from", from.str());
        GSource* later = g_idle_source_new();
        auto* job = new std::function<void()>([this, copy, from, alive = m_alive] {
            if (!*alive)
                return;  // the loop outlived this channel
            ++m_delivered;
            if (observe)
                observe(*copy);
            const auto to = m_endpoints.find(copy->attr("to"));
            if (to != m_endpoints.end()) {
                to->second->manager.HandleStanza(*copy);
                return;
            }
            // The server answers a request to an absent resource.
            const auto sender = m_endpoints.find(from.str());
            if (sender != m_endpoints.end() && copy->attr("type") == "set") {
                std::unique_ptr<XmlElement> error =
                    BuildIqError(*copy, "cancel", "service-unavailable");
                error->setAttr("from", copy->attr("to"));
                sender->second->manager.HandleStanza(*error);
            }
        });
        g_source_set_callback(
            later,
            [](gpointer data) {
                auto* fn = static_cast<std::function<void()>*>(data);
                (*fn)();
                delete fn;
                return G_SOURCE_REMOVE;
            },
            job, nullptr);
        g_source_attach(later, m_loop.context());
        g_source_unref(later);
    }

    ContextLoop& m_loop;
    std::map<std::string, std::unique_ptr<Endpoint>> m_endpoints;
    int m_delivered = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

inline uint8_t patternByte(std::size_t index) {
    return static_cast<uint8_t>((index * 13 + index / 509) & 0xff);
}

// A TCP server on 127.0.0.1 in a thread of its own: echoes each connection until the client ends
// it, or (closeAfter > 0) closes a connection itself after echoing that many bytes.
class EchoServer {
public:
    explicit EchoServer(std::size_t closeAfter = 0) : m_closeAfter(closeAfter) {
        m_fd = listenOnLoopback(8, &m_port);
        m_thread = std::thread([this] { run(); });
    }
    ~EchoServer() {
        m_stop = true;
        shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    uint16_t port() const { return static_cast<uint16_t>(m_port); }
    int connections() const { return m_connections; }
    // True once a connection ended because its client closed it.
    bool sawClientClose() const { return m_sawClientClose; }

private:
    void run() {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            const int c = accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            ++m_connections;
            std::vector<char> buffer(65536);
            std::size_t echoed = 0;
            while (!m_stop) {
                pollfd in{c, POLLIN, 0};
                if (poll(&in, 1, 100) == 0)
                    continue;
                const ssize_t n = recv(c, buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    m_sawClientClose = true;
                    break;
                }
                std::size_t sent = 0;
                while (sent < static_cast<std::size_t>(n)) {
                    const ssize_t w = send(c, buffer.data() + sent,
                                           static_cast<std::size_t>(n) - sent, MSG_NOSIGNAL);
                    if (w <= 0)
                        break;
                    sent += static_cast<std::size_t>(w);
                }
                echoed += sent;
                if (m_closeAfter && echoed >= m_closeAfter)
                    break;
            }
            ::close(c);
        }
    }

    std::size_t m_closeAfter;
    int m_fd;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_sawClientClose{false};
};

// A client thread: connects to 127.0.0.1:port, sends total bytes of the pattern while reading the
// echo, checks it byte for byte, and closes (or, keepOpen, waits until the other side closes).
class EchoClient {
public:
    EchoClient(uint16_t port, std::size_t total, bool keepOpen = false)
        : m_thread([this, port, total, keepOpen] { run(port, total, keepOpen); }) {}
    ~EchoClient() { wait(); }

    // Waits until the client is done (its own hang guard bounds it).
    void wait() {
        if (m_thread.joinable())
            m_thread.join();
    }

    bool done() const { return m_done; }
    bool connected() const { return m_connected; }
    std::size_t echoed() const { return m_echoed; }
    bool intact() const { return !m_mismatch; }
    // The other side closed the connection.
    bool sawClose() const { return m_sawClose; }

private:
    void run(uint16_t port, std::size_t total, bool keepOpen) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            m_done = true;
            return;
        }
        m_connected = true;
        std::vector<uint8_t> out(16384), in(65536);
        std::size_t sent = 0;
        std::size_t received = 0;
        // A hang guard only: the test's own bound decides.
        const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while ((received < total || keepOpen) && std::chrono::steady_clock::now() < guard) {
            pollfd p{fd, static_cast<short>(POLLIN | (sent < total ? POLLOUT : 0)), 0};
            if (poll(&p, 1, 100) < 0)
                break;
            if ((p.revents & POLLOUT) && sent < total) {
                const std::size_t n = std::min(out.size(), total - sent);
                for (std::size_t i = 0; i < n; ++i) out[i] = patternByte(sent + i);
                const ssize_t w = send(fd, out.data(), n, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (w > 0)
                    sent += static_cast<std::size_t>(w);
            }
            if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t r = recv(fd, in.data(), in.size(), MSG_DONTWAIT);
                if (r == 0 || (r < 0 && errno != EAGAIN)) {
                    m_sawClose = true;
                    break;
                }
                for (ssize_t i = 0; i < r; ++i)
                    m_mismatch =
                        m_mismatch || in[static_cast<std::size_t>(i)] !=
                                          patternByte(received + static_cast<std::size_t>(i));
                if (r > 0) {
                    received += static_cast<std::size_t>(r);
                    m_echoed = received;
                }
            }
        }
        ::close(fd);
        m_done = true;
    }

    std::atomic<bool> m_done{false};
    std::atomic<bool> m_connected{false};
    std::atomic<std::size_t> m_echoed{0};
    std::atomic<bool> m_mismatch{false};
    std::atomic<bool> m_sawClose{false};
    std::thread m_thread;
};

}  // namespace pellam::test
