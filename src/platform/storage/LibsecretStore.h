// The key store on the Secret Service (libsecret): one item per service and account under the
// schema "org.pellam.Password". A call waits as long as the service does: a locked keyring asks
// the user for its password (the shell shows the prompt), and an answer that comes late is still
// taken. A prompt the user dismisses fails the call, saying that the keyring stayed locked.
#pragma once

#include "platform/storage/SecretStore.h"
#include "platform/system/RunLoop.h"

namespace pellam::platform {

class LibsecretStore : public SecretStore {
public:
    // True when a Secret Service answers on the session bus within the bound. Without a session
    // bus it answers false at once, without trying to start one.
    static bool isAvailable(Millis bound);

    std::optional<Secret> password(const QString& service, const QString& account,
                                   QString* error = nullptr) override;
    bool setPassword(const QString& service, const QString& account, const Secret& secret,
                     QString* error = nullptr) override;
    bool removePassword(const QString& service, const QString& account,
                        QString* error = nullptr) override;
};

}  // namespace pellam::platform
