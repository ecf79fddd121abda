// The process-wide owner of the one session controller. Made on first use (on the main thread)
// and kept for the life of the process.
#pragma once

#include <memory>

namespace pellam {

class ConnectionController;
class ServerInfo;

class ConnectionManager {
public:
    static ConnectionManager& sharedManager();

    ConnectionManager(const ConnectionManager&) = delete;
    ConnectionManager& operator=(const ConnectionManager&) = delete;

    ConnectionController& connectionController() { return *m_connectionController; }
    // Forwards to the controller's connectToServer.
    void connectToServer(const std::shared_ptr<ServerInfo>& record);

private:
    ConnectionManager();
    ~ConnectionManager();

    std::unique_ptr<ConnectionController> m_connectionController;
};

}  // namespace pellam
