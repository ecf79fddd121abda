/*
 * Keeps passwords in a Defaults file as a map from service to a map from account to bytes, all
 * under one mutex. Each of password, passwords, setPassword and removePassword takes the mutex,
 * reloads the file and checks what the load found before using it. setPassword and removePassword
 * then write the file back. An unreadable file fails the call with a localized reason in *error. A
 * damaged file that was set aside only leaves a notice, which takeNotice hands out once.
 */
#include "platform/storage/FileSecretStore.h"

#include <QDir>

#include "platform/system/Localize.h"

namespace pellam::platform {

namespace {

// Paths in messages use the platform's own separators, so on Windows a/b shows as a\b.
QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

}  // namespace

// The result of examine is dropped here: an unreadable file is reported by the next call, which
// reloads and examines again.
FileSecretStore::FileSecretStore(QString filePath) : m_file(std::move(filePath))
{
    examine(nullptr);  // the load just made may have set a damaged file aside
}

QString FileSecretStore::defaultPath()
{
    return Defaults::configDirectory() + QStringLiteral("/secrets.json");
}

bool FileSecretStore::reload(QString* error)
{
    m_file.reload();
    return examine(error);
}

bool FileSecretStore::examine(QString* error)
{
    const Defaults::LoadProblem problem = m_file.loadProblem();
    switch (problem.kind) {
        case Defaults::LoadProblem::Kind::Unreadable:
            if (error)
                *error = localizedString(QStringLiteral("%1 cannot be read (%2)"))
                             .arg(shown(m_file.filePath()), problem.reason);
            return false;
        case Defaults::LoadProblem::Kind::SetAside:
            // Replaces any notice not yet taken, so only the latest file set aside is told.
            m_notice = localizedString(QStringLiteral("%1 is damaged (%2); it is kept as %3"))
                           .arg(shown(m_file.filePath()), problem.reason, shown(problem.keptAs));
            return true;
        case Defaults::LoadProblem::Kind::Empty:
        case Defaults::LoadProblem::Kind::None:
            return true;
    }
    return true;
}

bool FileSecretStore::write(QString* error)
{
    QString why;
    if (m_file.synchronize(&why))
        return true;
    if (error)
        *error = localizedString(QStringLiteral("%1 cannot be written (%2)"))
                     .arg(shown(m_file.filePath()), why);
    return false;
}

std::optional<Secret> FileSecretStore::stored(const QString& service, const QString& account) const
{
    QVariant value = m_file.object(service).toMap().value(account);
    // An account absent from the map, or a value of another type, gives nothing rather than a
    // converted value.
    if (value.typeId() != QMetaType::QByteArray)
        return std::nullopt;
    QByteArray bytes = value.toByteArray();
    return Secret(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
}

std::optional<Secret> FileSecretStore::password(const QString& service, const QString& account,
                                                QString* error)
{
    std::lock_guard lock(m_mutex);
    if (!reload(error))
        return std::nullopt;
    return stored(service, account);
}

std::vector<std::optional<Secret>> FileSecretStore::passwords(const QString& service,
                                                              const QStringList& accounts,
                                                              QString* error)
{
    std::lock_guard lock(m_mutex);
    // Sized before reloading so that a failed reload still gives one empty entry per account, in
    // the order of accounts.
    std::vector<std::optional<Secret>> found(static_cast<size_t>(accounts.size()));
    if (!reload(error))
        return found;
    for (qsizetype i = 0; i < accounts.size(); ++i)
        found[static_cast<size_t>(i)] = stored(service, accounts[i]);
    return found;
}

bool FileSecretStore::setPassword(const QString& service, const QString& account,
                                  const Secret& secret, QString* error)
{
    std::lock_guard lock(m_mutex);
    if (!reload(error))
        return false;
    // The reload just before means this change is made on what the file holds now; an existing
    // password of the account is replaced.
    QVariantMap accounts = m_file.object(service).toMap();
    accounts.insert(account, QByteArray(secret.text().data(), static_cast<qsizetype>(secret.text().size())));
    m_file.setObject(service, accounts);
    return write(error);
}

bool FileSecretStore::removePassword(const QString& service, const QString& account,
                                     QString* error)
{
    std::lock_guard lock(m_mutex);
    if (!reload(error))
        return false;
    QVariantMap accounts = m_file.object(service).toMap();
    // Removing an absent account succeeds without writing the file.
    if (!accounts.contains(account))
        return true;
    accounts.remove(account);
    // A service left with no accounts is dropped rather than kept as an empty map.
    if (accounts.isEmpty())
        m_file.removeObject(service);
    else
        m_file.setObject(service, accounts);
    return write(error);
}

QString FileSecretStore::takeNotice()
{
    std::lock_guard lock(m_mutex);
    // Hands the notice out once: a second call returns an empty string.
    return std::exchange(m_notice, {});
}

}  // namespace pellam::platform
