// The key store used where no Secret Service answers: a 0600 JSON file beside the defaults
// (secrets.json), written atomically. Passwords in it are readable by the user's own processes,
// as any file of theirs is; they are never logged.
#pragma once

#include <mutex>

#include "platform/Defaults.h"
#include "platform/SecretStore.h"

namespace pellam::platform {

class FileSecretStore : public SecretStore {
public:
    explicit FileSecretStore(QString filePath);
    // secrets.json in Defaults::configDirectory().
    static QString defaultPath();

    std::optional<Secret> password(const QString& service, const QString& account) override;
    bool setPassword(const QString& service, const QString& account, const Secret& secret) override;
    bool removePassword(const QString& service, const QString& account) override;

private:
    std::mutex m_mutex;
    Defaults m_file;  // service -> {account -> bytes}; re-read before every use
};

}  // namespace pellam::platform
