/*
 * Builds the default services. Each callback looks up the shared ConnectionManager's controller or
 * the shared ServerManager when it is called, and orientation is read from the primary screen.
 * setTabBarHidden is left empty.
 */
#include "shell/settings/ServerViewServices.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QScreen>

#include "core/session/ConnectionController.h"
#include "core/session/ConnectionManager.h"
#include "core/store/ServerManager.h"

namespace pellam {

namespace {

// Maps Qt orientations to the record's codes 1 to 4; portrait and any other value, including
// Qt::PrimaryOrientation, give 1.
int orientationOf(Qt::ScreenOrientation orientation) {
    switch (orientation) {
        case Qt::InvertedPortraitOrientation:
            return 2;
        case Qt::LandscapeOrientation:
            return 3;
        case Qt::InvertedLandscapeOrientation:
            return 4;
        default:
            return 1;
    }
}

}  // namespace

ServerViewServices ServerViewServices::standard() {
    ServerViewServices services;
    services.store = &ServerManager::sharedManager();
    services.connectToServer = [](const std::shared_ptr<ServerInfo>& record) {
        ConnectionManager::sharedManager().connectToServer(record);
    };
    services.sessionConnected = [] {
        return ConnectionManager::sharedManager().connectionController().connected();
    };
    services.serverChanged = [](const ServerInfo& record) {
        ConnectionManager::sharedManager().connectionController().serverInfoChanged(record);
    };
    services.incorrectSSHPassword = [] {
        return ConnectionManager::sharedManager().connectionController().incorrectSSHPassword();
    };
    services.deviceOrientation = [] {
        QScreen* screen = QGuiApplication::primaryScreen();
        // With no primary screen, the orientation counts as portrait.
        return screen ? orientationOf(screen->orientation()) : 1;
    };
    services.openUrl = [](const QUrl& url) { QDesktopServices::openUrl(url); };
    return services;
}

}  // namespace pellam
