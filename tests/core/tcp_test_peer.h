// Peers for the TCP tests: a one-connection server on the loopback interface, run by a plain thread
// over blocking sockets, so that the code under test meets a peer that shares none of its code.
#pragma once

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "core/net/SocketAddress.h"

namespace pellam::test {

class LoopbackPeer {
public:
    enum class Behaviour {
        Echo,            // sends back whatever arrives, until the end
        WriteOnAccept,   // writes its greeting at once, then stays open
        CloseOnAccept,   // closes at once
        ResetOnRequest,  // resets (RST) as soon as one byte arrives
        NeverRead,       // accepts and then reads nothing, with a small receive buffer
        Flood,           // writes kFloodBytes of junk as fast as the client takes them
        WriteWhenAsked,  // writes what write() is given, and closes after finish()
    };
    static constexpr std::size_t kFloodBytes = 100u * 1024 * 1024;

    explicit LoopbackPeer(Behaviour behaviour, int family = AF_INET, std::string greeting = {})
        : m_behaviour(behaviour), m_greeting(std::move(greeting)) {
        m_listener = ::socket(family, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (behaviour == Behaviour::NeverRead) {
            const int small = 4096;  // inherited by the accepted socket
            ::setsockopt(m_listener, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        }
        sockaddr_storage storage{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_loopback;
            length = sizeof(sockaddr_in6);
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&storage);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof(sockaddr_in);
        }
        m_ok = ::bind(m_listener, reinterpret_cast<sockaddr*>(&storage), length) == 0 &&
               ::listen(m_listener, 4) == 0 &&
               ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&storage), &length) == 0;
        m_address = SocketAddress(reinterpret_cast<sockaddr*>(&storage), length);
        if (m_ok)
            m_thread = std::thread([this] { run(); });
    }

    ~LoopbackPeer() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }

    bool ok() const { return m_ok; }
    const SocketAddress& address() const { return m_address; }
    uint16_t port() const { return m_address.port(); }
    // A client has connected.
    bool accepted() const { return m_accepted; }
    std::size_t bytesEchoed() const { return m_echoed; }
    // For WriteWhenAsked: bytes to write, in order; then the end.
    void write(const std::string& bytes) {
        std::lock_guard lock(m_mutex);
        m_pending += bytes;
    }
    void finish() { m_finish = true; }
    // What the flood got into the socket before the client closed it (or all of it).
    std::size_t bytesFlooded() const { return m_flooded; }
    bool floodEnded() const { return m_floodEnded; }

private:
    // Waits for the socket to become readable, giving up when the peer is being stopped.
    bool waitReadable(int fd) {
        while (!m_stop) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0)
                return true;
        }
        return false;
    }

    void run() {
        if (!waitReadable(m_listener))
            return;
        int fd = ::accept(m_listener, nullptr, nullptr);
        if (fd < 0)
            return;
        m_accepted = true;
        serve(fd);
        ::close(fd);
    }

    void serve(int fd) {
        char buffer[65536];
        switch (m_behaviour) {
            case Behaviour::Echo:
                while (waitReadable(fd)) {
                    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n <= 0 || !sendAll(fd, buffer, static_cast<std::size_t>(n)))
                        return;
                    m_echoed += static_cast<std::size_t>(n);
                }
                return;
            case Behaviour::WriteOnAccept:
                sendAll(fd, m_greeting.data(), m_greeting.size());
                while (waitReadable(fd) && ::recv(fd, buffer, sizeof buffer, 0) > 0) {
                }
                return;
            case Behaviour::CloseOnAccept:
                return;
            case Behaviour::ResetOnRequest: {
                if (waitReadable(fd))
                    (void)::recv(fd, buffer, 1, 0);
                const linger abortive{1, 0};  // close with a reset instead of the orderly end
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
                return;
            }
            case Behaviour::NeverRead:
                while (!m_stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return;
            case Behaviour::WriteWhenAsked:
                while (!m_stop) {
                    std::string bytes;
                    {
                        std::lock_guard lock(m_mutex);
                        bytes.swap(m_pending);
                    }
                    if (!bytes.empty() && !sendAll(fd, bytes.data(), bytes.size()))
                        return;
                    if (bytes.empty() && m_finish)
                        return;
                    if (bytes.empty())
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                return;
            case Behaviour::Flood:
                std::memset(buffer, 0xEE, sizeof buffer);
                while (!m_stop && m_flooded < kFloodBytes) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 20) <= 0)
                        continue;
                    ssize_t n = ::send(fd, buffer, std::min(sizeof buffer, kFloodBytes - m_flooded),
                                       MSG_NOSIGNAL | MSG_DONTWAIT);
                    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        continue;
                    if (n <= 0)
                        break;  // the client closed
                    m_flooded += static_cast<std::size_t>(n);
                }
                m_floodEnded = true;
                return;
        }
    }

    static bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    Behaviour m_behaviour;
    std::string m_greeting;
    int m_listener = -1;
    bool m_ok = false;
    SocketAddress m_address;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_accepted{false};
    std::atomic<std::size_t> m_echoed{0};
    std::atomic<std::size_t> m_flooded{0};
    std::atomic<bool> m_floodEnded{false};
    std::mutex m_mutex;
    std::string m_pending;  // guarded by m_mutex
    std::atomic<bool> m_finish{false};
    std::thread m_thread;
};

}  // namespace pellam::test
