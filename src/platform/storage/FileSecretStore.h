// The key store used where no Secret Service answers: a 0600 JSON file beside the defaults
// (secrets.json), written atomically. Passwords in it are readable by the user's own processes,
// as any file of theirs is; they are never logged. A file that cannot be read (a folder in its
// place, its permissions) fails every call and is left as it is; one that is not JSON is renamed
// aside (secrets.json.bad-<time>), which takeNotice() tells, and the store starts empty.
#pragma once

#include <mutex>

#include "platform/storage/Defaults.h"
#include "platform/storage/SecretStore.h"

namespace pellam::platform {

class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(QString filePath);
    // secrets.json in Defaults::configDirectory().
    static QString defaultPath();

    std::optional<Secret> password(const QString& service, const QString& account,
                                   QString* error = nullptr) override;
    bool setPassword(const QString& service, const QString& account, const Secret& secret,
                     QString* error = nullptr) override;
    bool removePassword(const QString& service, const QString& account,
                        QString* error = nullptr) override;
    std::vector<std::optional<Secret>> passwords(const QString& service,
                                                 const QStringList& accounts,
                                                 QString* error) override;
    QString takeNotice() override;

private:
    // Re-reads the file (another process of the same profile may have changed it); false, with
    // why in *error, when it cannot be read. Called with m_mutex held.
    bool reload(QString* error);
    // What the last load found: false for a file that cannot be read; a damaged one set aside
    // becomes the notice.
    bool examine(QString* error);
    bool write(QString* error);
    std::optional<Secret> stored(const QString& service, const QString& account) const;

    std::mutex m_mutex;
    Defaults m_file;  // service -> {account -> bytes}
    QString m_notice;
};

}  // namespace pellam::platform
