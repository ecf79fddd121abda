// The key store: passwords by service and account. The Secret Service (libsecret) where one
// answers, else a 0600 file beside the defaults; a memory store for tests. Secrets are wiped when
// they go away and are never logged.
//
// A call may wait for the user as long as the user takes (a locked keyring asks for its password),
// so the program makes them on SecretQueue's thread, never on the main thread.
#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pellam::platform {

// UTF-8 secret text that is wiped (OPENSSL_cleanse) whenever a copy of it goes away.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string text) : m_text(std::move(text)) {}
    Secret(const Secret& other) : m_text(other.m_text) {}
    Secret(Secret&& other) noexcept;
    Secret& operator=(const Secret& other);
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();
    void clear();
    bool empty() const { return m_text.empty(); }
    const std::string& text() const { return m_text; }
    bool operator==(const Secret& other) const { return m_text == other.m_text; }

private:
    std::string m_text;
};

// password() answers nothing both for a missing item and for a store that failed; a failure says
// why in *error (in words the user may be shown, naming the store and never a secret), a missing
// item leaves it empty. Removing an item that is not there succeeds.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<Secret> password(const QString& service, const QString& account,
                                           QString* error = nullptr) = 0;
    virtual bool setPassword(const QString& service, const QString& account, const Secret& secret,
                             QString* error = nullptr) = 0;
    virtual bool removePassword(const QString& service, const QString& account,
                                QString* error = nullptr) = 0;
    // The passwords of several accounts of one service, in their order. Stops at the first
    // failure: the accounts from there on answer nothing, and *error says why (a keyring the user
    // did not unlock is not asked again for each account).
    virtual std::vector<std::optional<Secret>> passwords(const QString& service,
                                                         const QStringList& accounts,
                                                         QString* error);
    // What the user is to be told once that no failed call says: a file store's file that was
    // damaged and set aside (its passwords are in the copy, not in the store). Taking it clears it.
    virtual QString takeNotice() { return {}; }

    // The process-wide store (libsecret or the file fallback, chosen on first use).
    static SecretStore& shared();
    // Replaces the process-wide store (tests install a MemorySecretStore); references taken from
    // shared() before the call must not be used after it.
    static void setShared(std::unique_ptr<SecretStore> store);
};

} // namespace pellam::platform
