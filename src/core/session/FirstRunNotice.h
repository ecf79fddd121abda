// The notices shown once after an upgrade: "Advanced Controls" when the server store loads lists
// saved by a version before 200, and "New Features" (which nothing shows at present). Either
// answer writes the store's lists, which records the current version, so the notice does not
// come back; the second button also opens the product web site's page in the desktop's browser.
//
// Main thread.
#pragma once

#include <functional>

#include <QUrl>

namespace pellam {

class ServerManager;

class FirstRunNotice {
public:
    using OpenUrl = std::function<void(const QUrl&)>;

    static constexpr const char* kVideoTitle = "Advanced Controls";
    static constexpr const char* kVideoText =
        "Visit the site to learn how to get the most out of Pellam";
    static constexpr const char* kVideoCancel = "No Thanks";
    static constexpr const char* kVideoWatch = "Watch Video";
    static constexpr const char* kLearnMoreTitle = "New Features";
    static constexpr const char* kLearnMoreText =
        "This update brings many new features, including zero-configuration setup, full screen "
        "view, and much more.  Please visit the website to learn more.";
    static constexpr const char* kLearnMoreOK = "OK";
    static constexpr const char* kLearnMoreButton = "Learn More";

    static void showVideoAlert(ServerManager& sm, OpenUrl openUrl);
    static void showLearnMoreAlert(ServerManager& sm, OpenUrl openUrl);

    // Arranges for the shared store's first-run notice: when the store asks for it while it is
    // being made, the notice is shown on the main thread's next turn (it must not call back into
    // a store still under construction). Call before the shared store's first use.
    static void installForSharedStore(OpenUrl openUrl);
};

}  // namespace pellam
