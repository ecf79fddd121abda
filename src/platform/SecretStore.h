// The key store: passwords by service and account. The Secret Service (libsecret) where one
// answers, else a 0600 file beside the defaults; a memory store for tests. Secrets are wiped when
// they go away and are never logged.
#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <string>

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

// password() answers nothing both for a missing item and for a store that failed; removing an item
// that is not there succeeds.
class SecretStore {
public:
    virtual ~SecretStore() = default;
    virtual std::optional<Secret> password(const QString& service, const QString& account) = 0;
    virtual bool setPassword(const QString& service, const QString& account, const Secret& secret) = 0;
    virtual bool removePassword(const QString& service, const QString& account) = 0;

    // The process-wide store (libsecret or the file fallback, chosen on first use).
    static SecretStore& shared();
    // Replaces the process-wide store (tests install a MemorySecretStore); references taken from
    // shared() before the call must not be used after it.
    static void setShared(std::unique_ptr<SecretStore> store);
};

} // namespace pellam::platform
