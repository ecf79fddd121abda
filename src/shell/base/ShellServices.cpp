#include "shell/base/ShellServices.h"

#include <QDesktopServices>

#include "core/session/ConnectionManager.h"
#include "core/session/DiscoveryHandoff.h"
#include "platform/system/RunLoop.h"

namespace pellam {

ShellServices ShellServices::standard() {
    ShellServices services;
    services.connectNow = [](const std::shared_ptr<ServerInfo>& record) {
        ConnectionManager::sharedManager().connectToServer(record);
    };
    services.connectSoon = [](const std::shared_ptr<ServerInfo>& record) {
        platform::performOnThread(platform::mainThread(), [record] {
            ConnectionManager::sharedManager().connectToServer(record);
        });
    };
    services.startLookingForBonjourServers = [] {
        DiscoveryHandoff::shared().startLookingForBonjourServers();
    };
    services.stopLookingForBonjourServers = [] {
        DiscoveryHandoff::shared().stopLookingForBonjourServers();
    };
    services.whyNotDiscovering = [] { return DiscoveryHandoff::shared().whyNotDiscovering(); };
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    services.takeLaunchUrl = [] { return QUrl(); };
    return services;
}

}  // namespace pellam
