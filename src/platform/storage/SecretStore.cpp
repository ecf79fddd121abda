/*
 * Wipes secret text whenever it is replaced or destroyed, reads several accounts in one call, and
 * holds the one store the whole process shares. Each assignment and the destructor run
 * OPENSSL_cleanse over the old text before the string lets it go. shared() creates the store on
 * its first call, under a mutex it shares with setShared(): a libsecret store when a Secret
 * Service answers within kProbeBound, else a file store at the default path.
 */
#include "platform/storage/SecretStore.h"

#include <mutex>

#include <openssl/crypto.h>

#include <QLoggingCategory>

#include "platform/storage/FileSecretStore.h"
#include "platform/storage/LibsecretStore.h"

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "pellam.secrets")

// How long the first use waits for a Secret Service to answer before choosing the file.
constexpr Millis kProbeBound{3'000};

// Function-local statics are built on first use, so no file's static initialisation order matters.
std::mutex& sharedMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::unique_ptr<SecretStore>& sharedStore()
{
    static std::unique_ptr<SecretStore> store;
    return store;
}

}  // namespace

// Copies rather than moves: moving a short string leaves its characters in the source's inline
// buffer, where nothing would wipe them.
Secret::Secret(Secret&& other) noexcept : m_text(other.m_text) { other.clear(); }

Secret& Secret::operator=(const Secret& other)
{
    if (this != &other) {
        // Wiping first matters because the assignment may reallocate and free the old buffer
        // without touching its bytes.
        clear();
        m_text = other.m_text;
    }
    return *this;
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        clear();
        m_text = other.m_text;
        other.clear();
    }
    return *this;
}

Secret::~Secret() { clear(); }

void Secret::clear()
{
    // Overwrites the characters in place, because m_text.clear() only sets the length to zero.
    OPENSSL_cleanse(m_text.data(), m_text.size());
    m_text.clear();
}

std::vector<std::optional<Secret>> SecretStore::passwords(const QString& service,
                                                        const QStringList& accounts,
                                                        QString* error)
{
    // One slot per account, each empty to begin with, so the accounts after a failure stay empty.
    // With a, b, c where b fails, the result is {a's answer, nothing, nothing}.
    std::vector<std::optional<Secret>> found(static_cast<size_t>(accounts.size()));
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        QString why;
        found[static_cast<size_t>(i)] = password(service, accounts[i], &why);
        // A missing item leaves why empty and the loop goes on; only a stated failure stops it.
        if (!why.isEmpty()) {
            if (error)
                *error = why;
            break;
        }
    }
    return found;
}

SecretStore& SecretStore::shared()
{
    std::lock_guard lock(sharedMutex());
    std::unique_ptr<SecretStore>& store = sharedStore();
    if (!store) {
        // The probe runs under the lock, so threads that call shared() at the same time wait for
        // it and all get the same store.
        if (LibsecretStore::isAvailable(kProbeBound)) {
            store = std::make_unique<LibsecretStore>();
        } else {
            QString path = FileSecretStore::defaultPath();
            qCInfo(lcSecrets).noquote()
                << "no Secret Service answers; passwords are kept in" << path << "(mode 0600)";
            store = std::make_unique<FileSecretStore>(path);
        }
    }
    return *store;
}

void SecretStore::setShared(std::unique_ptr<SecretStore> store)
{
    std::lock_guard lock(sharedMutex());
    // The previous store is destroyed here, under the lock.
    sharedStore() = std::move(store);
}

}  // namespace pellam::platform
