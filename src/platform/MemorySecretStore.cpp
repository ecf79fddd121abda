/*
 * Keeps passwords in a map keyed by (service, account) behind one mutex, and behaves like a broken
 * store while setFailing(true) is in effect.
 */
#include "platform/MemorySecretStore.h"

namespace pellam::platform {

std::optional<Secret> MemorySecretStore::password(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    auto it = m_secrets.find({service, account});
    // A failing store answers nothing, exactly as a missing key does.
    if (m_failing || it == m_secrets.end())
        return std::nullopt;
    return it->second;
}

bool MemorySecretStore::setPassword(const QString& service, const QString& account, const Secret& secret)
{
    std::lock_guard lock(m_mutex);
    if (m_failing)
        return false;
    // Overwrites any secret already stored for the pair.
    m_secrets[{service, account}] = secret;
    return true;
}

bool MemorySecretStore::removePassword(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    if (m_failing)
        return false;
    // Erasing a pair that is not there still returns true.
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
