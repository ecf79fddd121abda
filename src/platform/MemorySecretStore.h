// A secret store held in memory only, for tests (install it with SecretStore::setShared).
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/SecretStore.h"

namespace pellam::platform {

class MemorySecretStore : public SecretStore {
public:
    std::optional<Secret> password(const QString& service, const QString& account) override;
    bool setPassword(const QString& service, const QString& account, const Secret& secret) override;
    bool removePassword(const QString& service, const QString& account) override;

    // Makes every later call answer failure (password(): nothing), as a store that broke would.
    void setFailing(bool failing);
    size_t count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, Secret> m_secrets;
    bool m_failing = false;
};

}  // namespace pellam::platform
