/*
 * Keeps passwords in a Defaults file as a map from service to a map from account to raw bytes.
 * Each call takes m_mutex and reloads the file before reading or changing it, so values written by
 * another process since the last call are seen and not overwritten with stale ones. Changes are
 * written through synchronize(), whose result is returned.
 */
#include "platform/FileSecretStore.h"

namespace pellam::platform {

FileSecretStore::FileSecretStore(QString filePath) : m_file(std::move(filePath)) {}

QString FileSecretStore::defaultPath()
{
    return Defaults::configDirectory() + QStringLiteral("/secrets.json");
}

std::optional<Secret> FileSecretStore::password(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    // The reload drops any unsaved change, which is harmless because every change here is
    // synchronized within the same locked call.
    m_file.reload();  // another process of the same profile may have changed it
    QVariant value = m_file.object(service).toMap().value(account);
    // Only a value stored as bytes counts as a password; an absent account, a text or any other
    // kind gives nothing.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QByteArray bytes = value.toByteArray();
    return Secret(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

bool FileSecretStore::setPassword(const QString& service, const QString& account, const Secret& secret)
{
    std::lock_guard lock(m_mutex);
    m_file.reload();
    QVariantMap accounts = m_file.object(service).toMap();
    accounts.insert(account, QByteArray(secret.text().data(), static_cast<qsizetype>(secret.text().size())));
    m_file.setObject(service, accounts);
    return m_file.synchronize();
}

bool FileSecretStore::removePassword(const QString& service, const QString& account)
{
    std::lock_guard lock(m_mutex);
    m_file.reload();
    QVariantMap accounts = m_file.object(service).toMap();
    // Removing an account that is not there succeeds without writing the file.
    if (!accounts.contains(account))
        return true;
    accounts.remove(account);
    // A service left with no accounts is dropped entirely, not kept as an empty map.
    if (accounts.isEmpty())
        m_file.removeObject(service);
    else
        m_file.setObject(service, accounts);
    return m_file.synchronize();
}

}  // namespace pellam::platform
