// What the settings screens call outside themselves: the server store, the session controller,
// the device's orientation, the browser and the tab bar. The application fills it with the real
// ones (standard()); tests give a store of their own and stand-ins.
#pragma once

#include <functional>
#include <memory>

#include <QUrl>

namespace pellam {

class ServerInfo;
class ServerManager;

struct ServerViewServices {
    // The store that saves, knows and deletes records; the screens change no record in it when
    // there is none.
    ServerManager* store = nullptr;
    // Starts (or restarts) the connection of a record: the session controller's connectToServer.
    std::function<void(const std::shared_ptr<ServerInfo>&)> connectToServer;
    // Whether the session controller has a connected session now.
    std::function<bool()> sessionConnected;
    // A screen wrote the record back: the session controller's serverInfoChanged, so that a
    // running session of the record follows its in-session options at once.
    std::function<void(const ServerInfo&)> serverChanged;
    // Whether the last session ended on a wrong SSH password.
    std::function<bool()> incorrectSSHPassword;
    // The device's orientation as the record keeps it (1 portrait, 2 upside down, 3 landscape
    // left, 4 landscape right).
    std::function<int()> deviceOrientation;
    std::function<void(const QUrl&)> openUrl;
    // Hides the tab bar while a settings screen is shown.
    std::function<void(bool hidden)> setTabBarHidden;

    // The shared store, ConnectionManager's controller, the primary screen's orientation and the
    // desktop's browser; no tab bar.
    static ServerViewServices standard();
};

}  // namespace pellam
