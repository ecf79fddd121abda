// What the server tabs and the options screen call outside the store: the session controller, the
// local-network browsing, the settings screens, the browser and the pending launch URL. The
// application fills it with the real ones (ShellServices::standard); tests give stand-ins.
#pragma once

#include <functional>
#include <memory>

#include <QUrl>

namespace pellam {

class ServerInfo;
class ServerViewFactory;

struct ShellServices {
    using RecordCall = std::function<void(const std::shared_ptr<ServerInfo>&)>;

    // Connects a record on the next turn of the main loop (a tap on a row).
    RecordCall connectSoon;
    // Connects a record at once (a launch URL that names a saved computer).
    RecordCall connectNow;
    // Local-network browsing, which runs only while the Discovered tab is on screen.
    std::function<void()> startLookingForBonjourServers;
    std::function<void()> stopLookingForBonjourServers;
    // Why local-network discovery does not look (the Discovered tab shows it in place of its
    // empty list); empty, or no function, while it looks.
    std::function<QString()> whyNotDiscovering;
    // Opens an address in the desktop's browser.
    std::function<void(const QUrl&)> openUrl;
    // Hands over the launch URL that waits to be acted on and forgets it (an empty URL when none
    // waits), so that only one tab acts on it.
    std::function<QUrl()> takeLaunchUrl;
    // The settings screens; nullptr until they exist.
    ServerViewFactory* serverViews = nullptr;

    // The session controller of ConnectionManager, the program's local-network discovery, the
    // desktop's browser and no launch URL (the application delegate fills takeLaunchUrl).
    static ShellServices standard();
};

}  // namespace pellam
