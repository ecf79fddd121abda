/*
 * Keeps secrets in a map keyed by the (service, account) pair, with each call under one mutex;
 * while setFailing(true) holds, password, setPassword and removePassword answer failure with
 * kFailure and leave the map as it is.
 */
#include "platform/storage/MemorySecretStore.h"

namespace pellam::platform {

namespace {

// Returns false so that setPassword and removePassword can return its result directly.
bool fail(QString* error)
{
    if (error)
        *error = QLatin1String(MemorySecretStore::kFailure);
    return false;
}

}  // namespace

std::optional<Secret> MemorySecretStore::password(const QString& service, const QString& account,
                                                  QString* error)
{
    std::lock_guard lock(m_mutex);
    if (m_failing) {
        fail(error);
        return std::nullopt;
    }
    auto it = m_secrets.find({service, account});
    if (it == m_secrets.end())
        return std::nullopt;
    return it->second;
}

bool MemorySecretStore::setPassword(const QString& service, const QString& account,
                                    const Secret& secret, QString* error)
{
    std::lock_guard lock(m_mutex);
    if (m_failing)
        return fail(error);
    // An existing secret of the pair is replaced.
    m_secrets[{service, account}] = secret;
    return true;
}

bool MemorySecretStore::removePassword(const QString& service, const QString& account,
                                       QString* error)
{
    std::lock_guard lock(m_mutex);
    if (m_failing)
        return fail(error);
    // Erasing an absent pair is no error; the call still succeeds.
    m_secrets.erase({service, account});
    return true;
}

void MemorySecretStore::setFailing(bool failing)
{
    std::lock_guard lock(m_mutex);
    m_failing = failing;
}

size_t MemorySecretStore::count() const
{
    std::lock_guard lock(m_mutex);
    return m_secrets.size();
}

}  // namespace pellam::platform
