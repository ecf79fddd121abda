#include "core/session/ConnectionManager.h"

#include "core/session/ConnectionController.h"
#include "platform/network/ReachabilityMonitor.h"

namespace pellam {

ConnectionManager& ConnectionManager::sharedManager() {
    // Never destroyed: the controller's threads may outlive static destruction order otherwise.
    static ConnectionManager* manager = new ConnectionManager;
    return *manager;
}

ConnectionManager::ConnectionManager()
    : m_connectionController(
          std::make_unique<ConnectionController>(platform::ReachabilityMonitor::shared())) {
    // The controller reads the statuses at every connect; the notifier keeps them current.
    platform::ReachabilityMonitor::shared().startNotifier();
}

ConnectionManager::~ConnectionManager() = default;

void ConnectionManager::connectToServer(const std::shared_ptr<ServerInfo>& record) {
    m_connectionController->connectToServer(record);
}

}  // namespace pellam
