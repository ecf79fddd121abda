// An IPv4 TCP listener on the event loop of the thread that starts it. Each accepted socket goes
// to handleNewConnectionWithSocket(), which a subclass implements. A listener binds either every
// interface or the loopback interface alone; local tunnels use the loopback one, so no other
// machine can reach them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/net/SocketAddress.h"
#include "platform/system/RunLoop.h"

class QThread;

namespace pellam {

enum class ListenAddress { AnyInterface, LoopbackOnly };

class TCPService {
public:
    // Port 0 takes any free port (localPort() tells which once running).
    TCPService(uint16_t port, ListenAddress listenAddress);
    virtual ~TCPService();
    TCPService(const TCPService&) = delete;
    TCPService& operator=(const TCPService&) = delete;

    // Listens on the calling thread's loop. False when already started or when the port cannot
    // be bound (the service is then stopped).
    virtual bool startUsingRunLoop();
    virtual void stop();

    bool isRunning() const { return m_running; }
    QThread* thread() const { return m_thread; }
    // Host order; 0 until running.
    uint32_t localIPv4Address() const { return m_localAddress.ipv4Address(); }
    uint16_t localPort() const { return m_localAddress.port(); }
    // The numeric text of the bound address; none until running.
    std::optional<std::string> localAddress() const;

protected:
    // Owns socket from here on; remote is none when the system gave no whole IPv4 address.
    virtual void handleNewConnectionWithSocket(int socket,
                                               const std::optional<SocketAddress>& remote) = 0;
    // Cleared on destruction, for callbacks that may have destroyed this object.
    std::shared_ptr<std::atomic<bool>> aliveFlag() const { return m_alive; }

private:
    void acceptPending();

    uint16_t m_port;
    ListenAddress m_listenAddress;
    QThread* m_thread = nullptr;
    int m_socket = -1;
    bool m_running = false;
    SocketAddress m_localAddress;
    std::unique_ptr<platform::SocketWatcher> m_watcher;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

}  // namespace pellam
