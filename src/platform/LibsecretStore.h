// The key store on the Secret Service (libsecret): one item per service and account under the
// schema "org.pellam.Password". Every call is bounded: a service that does not answer in time
// (or asks the user to unlock and nobody does) gives a failure, not a hang.
#pragma once

#include "platform/RunLoop.h"
#include "platform/SecretStore.h"

namespace pellam::platform {

class LibsecretStore : public SecretStore {
public:
    explicit LibsecretStore(Millis bound = Millis(10'000));

    // True when a Secret Service answers on the session bus within the bound. Without a session
    // bus it answers false at once, without trying to start one.
    static bool isAvailable(Millis bound);

    std::optional<Secret> password(const QString& service, const QString& account) override;
    bool setPassword(const QString& service, const QString& account, const Secret& secret) override;
    bool removePassword(const QString& service, const QString& account) override;

private:
    Millis m_bound;
};

}  // namespace pellam::platform
