#include "platform/storage/LibsecretStore.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include <QFileInfo>
#include <QLoggingCategory>

#include "platform/system/Localize.h"

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "pellam.secrets")

const SecretSchema* passwordSchema()
{
    static const SecretSchema schema = {
        "org.pellam.Password",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
    };
    return &schema;
}

QString notUnlocked()
{
    return localizedString(QStringLiteral("the keyring was not unlocked"));
}

// What the user is told of a failed call (the error text names the service or the D-Bus fault,
// never a secret); logged once.
QString failure(const char* what, GError* error)
{
    QString why;
    if (g_error_matches(error, SECRET_ERROR, SECRET_ERROR_IS_LOCKED))
        why = notUnlocked();
    else
        why = localizedString(QStringLiteral("the keyring failed (%1)"))
                  .arg(QString::fromUtf8(error->message));
    qCWarning(lcSecrets).noquote() << what << "failed:" << QString::fromUtf8(error->message);
    g_error_free(error);
    return why;
}

void tell(QString* error, const QString& why)
{
    if (error)
        *error = why;
}

// Whether the service holds an item of the account that is locked: a lookup whose unlock prompt
// the user dismissed answers "nothing", as for a missing item. Asks nobody to unlock anything.
bool hasLockedItem(const QByteArray& service, const QByteArray& account)
{
    GList* items = secret_password_search_sync(passwordSchema(), SECRET_SEARCH_ALL, nullptr,
                                               nullptr, "service", service.constData(),
                                               "account", account.constData(), nullptr);
    bool locked = false;
    for (GList* item = items; item; item = item->next)
        locked = locked || (SECRET_IS_ITEM(item->data) && secret_item_get_locked(SECRET_ITEM(item->data)));
    g_list_free_full(items, g_object_unref);
    return locked;
}

bool hasSessionBus()
{
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

bool LibsecretStore::isAvailable(Millis bound)
{
    if (!hasSessionBus())
        return false;
    // Looking up an item that does not exist answers "nothing" from a live service and an error
    // when no service is there; a service that does not answer in time is cancelled.
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        if (!finished.wait_for(lock, bound, [&] { return done; }))
            g_cancellable_cancel(cancellable);
    });
    GError* error = nullptr;
    gchar* found = secret_password_lookup_sync(passwordSchema(), cancellable, &error, "service",
                                               "org.pellam.probe", "account", "", nullptr);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    watchdog.join();
    g_object_unref(cancellable);
    if (found)
        secret_password_free(found);
    if (!error)
        return true;
    failure("Secret Service probe", error);
    return false;
}

std::optional<Secret> LibsecretStore::password(const QString& service, const QString& account,
                                               QString* error)
{
    QByteArray serviceUtf8 = service.toUtf8();
    QByteArray accountUtf8 = account.toUtf8();
    GError* failed = nullptr;
    gchar* found = secret_password_lookup_sync(passwordSchema(), nullptr, &failed, "service",
                                               serviceUtf8.constData(), "account",
                                               accountUtf8.constData(), nullptr);
    if (failed) {
        tell(error, failure("password lookup", failed));
        return std::nullopt;
    }
    if (!found) {
        if (hasLockedItem(serviceUtf8, accountUtf8)) {
            qCWarning(lcSecrets) << "password lookup failed: the keyring stayed locked";
            tell(error, notUnlocked());
        }
        return std::nullopt;
    }
    Secret secret{std::string(found)};
    secret_password_free(found);  // wipes it
    return secret;
}

bool LibsecretStore::setPassword(const QString& service, const QString& account,
                                 const Secret& secret, QString* error)
{
    QByteArray serviceUtf8 = service.toUtf8();
    QByteArray accountUtf8 = account.toUtf8();
    QByteArray label = QStringLiteral("Pellam password for %1 (%2)").arg(account, service).toUtf8();
    GError* failed = nullptr;
    const gboolean stored = secret_password_store_sync(
        passwordSchema(), SECRET_COLLECTION_DEFAULT, label.constData(), secret.text().c_str(),
        nullptr, &failed, "service", serviceUtf8.constData(), "account", accountUtf8.constData(),
        nullptr);
    if (failed) {
        tell(error, failure("password store", failed));
        return false;
    }
    return stored;
}

bool LibsecretStore::removePassword(const QString& service, const QString& account,
                                    QString* error)
{
    QByteArray serviceUtf8 = service.toUtf8();
    QByteArray accountUtf8 = account.toUtf8();
    GError* failed = nullptr;
    // Answers FALSE both for "nothing to remove" and for a failure; the error tells them apart.
    secret_password_clear_sync(passwordSchema(), nullptr, &failed, "service",
                               serviceUtf8.constData(), "account", accountUtf8.constData(),
                               nullptr);
    if (failed) {
        tell(error, failure("password removal", failed));
        return false;
    }
    return true;
}

}  // namespace pellam::platform
