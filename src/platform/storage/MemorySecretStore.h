// A secret store held in memory only, for tests (install it with SecretStore::setShared).
#pragma once

#include <map>
#include <mutex>
#include <utility>

#include "platform/storage/SecretStore.h"

namespace pellam::platform {

class MemorySecretStore : public SecretStore {
public:
    std::optional<Secret> password(const QString& service, const QString& account,
                                   QString* error = nullptr) override;
    bool setPassword(const QString& service, const QString& account, const Secret& secret,
                     QString* error = nullptr) override;
    bool removePassword(const QString& service, const QString& account,
                        QString* error = nullptr) override;

    // Makes every later call answer failure (password(): nothing), as a store that broke would,
    // with kFailure as the reason.
    void setFailing(bool failing);
    static constexpr char kFailure[] = "the memory store is failing";
    size_t count() const;

private:
    mutable std::mutex m_mutex;
    std::map<std::pair<QString, QString>, Secret> m_secrets;
    bool m_failing = false;
};

}  // namespace pellam::platform
