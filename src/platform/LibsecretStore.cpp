/*
 * Stores, looks up and clears passwords in the Secret Service through libsecret's synchronous
 * calls, with each item keyed by the attributes service and account under one schema. Every call
 * runs inside withBound, which hands it a GCancellable and cancels that from a watchdog thread if
 * the call outlasts the bound, so a stalled service ends in an error instead of a hang. Errors go
 * through logError, which logs and frees them. password() gives no value both for a missing item
 * and for an error.
 */
#include "platform/LibsecretStore.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>

#include <QFileInfo>
#include <QLoggingCategory>

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcSecrets, "pellam.secrets")

const SecretSchema* passwordSchema()
{
    // Built once on first call and returned by address. The attribute with a null name ends the
    // list. Lookup, store and clear all pass this same schema, so they match the same items.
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

// Runs call(cancellable) and cancels it from a watchdog thread when the bound passes first.
template <typename Call>
auto withBound(Millis bound, Call call)
{
    GCancellable* cancellable = g_cancellable_new();
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(mutex);
        // wait_for with a predicate returns false only when the bound passed while done was still
        // false. That is the one case that cancels, and it makes the running libsecret call end
        // with an error.
        if (!finished.wait_for(lock, bound, [&] { return done; }))
            g_cancellable_cancel(cancellable);
    });
    auto result = call(cancellable);
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    finished.notify_all();
    // The join comes before the unref and the return because the watchdog borrows the cancellable,
    // the mutex and done by reference.
    watchdog.join();
    g_object_unref(cancellable);
    return result;
}

// Logs a failed call once (the error text names the service or the D-Bus fault, never a secret).
void logError(const char* what, GError* error)
{
    // Null means the call reported no error. The error is freed here, so callers must not read it
    // afterwards.
    if (!error)
        return;
    qCWarning(lcSecrets).noquote() << what << "failed:" << QString::fromUtf8(error->message);
    g_error_free(error);
}

bool hasSessionBus()
{
    // A set DBUS_SESSION_BUS_ADDRESS counts as a bus. Otherwise the socket $XDG_RUNTIME_DIR/bus
    // must exist, so with XDG_RUNTIME_DIR=/run/user/1000 it checks /run/user/1000/bus.
    if (qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

}  // namespace

LibsecretStore::LibsecretStore(Millis bound) : m_bound(bound) {}

bool LibsecretStore::isAvailable(Millis bound)
{
    if (!hasSessionBus())
        return false;
    // Looking up an item that does not exist answers "nothing" from a live service and an error
    // when no service is there.
    GError* error = nullptr;
    gchar* found = withBound(bound, [&](GCancellable* cancellable) {
        return secret_password_lookup_sync(passwordSchema(), cancellable, &error, "service",
                                           "org.pellam.probe", "account", "", nullptr);
    });
    // Any item found under the probe attributes is only freed; success is judged by the error
    // alone.
    if (found)
        secret_password_free(found);
    if (!error)
        return true;
    logError("Secret Service probe", error);
    return false;
}

std::optional<Secret> LibsecretStore::password(const QString& service, const QString& account)
{
    QByteArray serviceUtf8 = service.toUtf8();
    QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    gchar* found = withBound(m_bound, [&](GCancellable* cancellable) {
        return secret_password_lookup_sync(passwordSchema(), cancellable, &error, "service",
                                           serviceUtf8.constData(), "account",
                                           accountUtf8.constData(), nullptr);
    });
    // A lookup error is logged and freed here, and the null result is then handled below like a
    // missing item.
    logError("password lookup", error);
    if (!found)
        return std::nullopt;
    Secret secret{std::string(found)};
    secret_password_free(found);  // wipes it
    return secret;
}

bool LibsecretStore::setPassword(const QString& service, const QString& account, const Secret& secret)
{
    QByteArray serviceUtf8 = service.toUtf8();
    QByteArray accountUtf8 = account.toUtf8();
    // Account "me" under service "host" gives the label "Pellam password for me (host)".
    QByteArray label = QStringLiteral("Pellam password for %1 (%2)").arg(account, service).toUtf8();
    GError* error = nullptr;
    gboolean stored = withBound(m_bound, [&](GCancellable* cancellable) {
        return secret_password_store_sync(passwordSchema(), SECRET_COLLECTION_DEFAULT,
                                          label.constData(), secret.text().c_str(), cancellable,
                                          &error, "service", serviceUtf8.constData(), "account",
                                          accountUtf8.constData(), nullptr);
    });
    logError("password store", error);
    return stored;
}

bool LibsecretStore::removePassword(const QString& service, const QString& account)
{
    QByteArray serviceUtf8 = service.toUtf8();
    QByteArray accountUtf8 = account.toUtf8();
    GError* error = nullptr;
    withBound(m_bound, [&](GCancellable* cancellable) {
        // Answers FALSE both for "nothing to remove" and for a failure; the error tells them apart.
        return secret_password_clear_sync(passwordSchema(), cancellable, &error, "service",
                                          serviceUtf8.constData(), "account",
                                          accountUtf8.constData(), nullptr);
    });
    // Read before logError, which frees the error but leaves the pointer set. Only an error counts
    // as failure, so clearing an item that is not there succeeds.
    bool ok = error == nullptr;
    logError("password removal", error);
    return ok;
}

}  // namespace pellam::platform
