/*
 * Builds the two upgrade notices as two-button alerts; either button has the store save its lists,
 * and the second button also passes the page's address to the open-URL callback.
 * installForSharedStore registers a store callback that defers the video notice to the main
 * thread.
 */
#include "core/session/FirstRunNotice.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"
#include "platform/system/RunLoop.h"
#include "platform/widgets/Alert.h"

namespace pellam {

namespace {

QString localized(const char* text) {
    return platform::localizedString(QString::fromUtf8(text));
}

void show(const char* title, const char* text, const char* cancel, const char* other,
          ServerManager& sm, const QString& url, FirstRunNotice::OpenUrl openUrl) {
    // Both notices point at the product's web site; without one configured there is nothing to
    // offer, and the lists are saved as if the notice had been answered.
    if (url.isEmpty()) {
        sm.saveServers();
        return;
    }
    platform::AlertSpec spec;
    spec.title = localized(title);
    spec.message = localized(text);
    spec.buttonTitles = {localized(cancel), localized(other)};
    // Index 0 is the cancel button and index 1 the default, which matches the buttonIndex == 1
    // check in the answer handler.
    spec.cancelButtonIndex = 0;
    spec.defaultButtonIndex = 1;
    // The store is captured by reference, so it must outlive the alert; the address and the
    // callback are captured by value.
    platform::Alert::show(spec, [&sm, url, openUrl](const platform::Alert&, int buttonIndex) {
        sm.saveServers();
        if (buttonIndex == 1 && openUrl)
            openUrl(QUrl(url));
    });
}

}  // namespace

void FirstRunNotice::showVideoAlert(ServerManager& sm, OpenUrl openUrl) {
    show(kVideoTitle, kVideoText, kVideoCancel, kVideoWatch, sm, ServerInfo::getVideoURL(),
         std::move(openUrl));
}

void FirstRunNotice::showLearnMoreAlert(ServerManager& sm, OpenUrl openUrl) {
    show(kLearnMoreTitle, kLearnMoreText, kLearnMoreOK, kLearnMoreButton, sm,
         ServerInfo::getLearnMoreURL(), std::move(openUrl));
}

void FirstRunNotice::installForSharedStore(OpenUrl openUrl) {
    ServerManager::setSharedFirstRunNotice([openUrl] {
        // Deferring the notice means it is built only after the store's construction has returned,
        // and sharedManager() is asked for the store only at that point.
        platform::performOnThread(platform::mainThread(), [openUrl] {
            showVideoAlert(ServerManager::sharedManager(), openUrl);
        });
    });
}

}  // namespace pellam
