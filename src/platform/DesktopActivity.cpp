/*
 * Holds off the desktop's idle timer with an asynchronous Inhibit call to the screen-saver service
 * on the session bus, and shows network activity as an override busy cursor. setIdleTimerDisabled
 * records the wish in m_wantsInhibition and keeps at most one Inhibit in flight or held, guarded
 * by m_asking and m_cookie. inhibited() stores the returned cookie, or hands it straight back when
 * the wish was withdrawn meanwhile. release() sends UnInhibit without waiting and forgets the
 * cookie.
 */
#include "platform/DesktopActivity.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcActivity, "pellam.platform.activity")

// The bound of a call to the screen saver; an answer that takes longer inhibits nothing.
constexpr int kCallTimeoutMs = 5'000;

// The interface name is the same string as the service name, kService.
QDBusMessage screenSaverCall(const char* method) {
    return QDBusMessage::createMethodCall(
        QLatin1String(DesktopActivity::kService), QLatin1String(DesktopActivity::kPath),
        QLatin1String(DesktopActivity::kService), QLatin1String(method));
}

bool hasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

}  // namespace

DesktopActivity::DesktopActivity() = default;

DesktopActivity::DesktopActivity(QDBusConnection bus) : m_bus(std::move(bus)) {}

DesktopActivity::~DesktopActivity() {
    setNetworkActivityIndicatorVisible(false);
    // The wish is cleared first, so an answer that still reaches inhibited() is released rather
    // than kept.
    m_wantsInhibition = false;
    release();
}

void DesktopActivity::setNetworkActivityIndicatorVisible(bool visible) {
    // Override cursors stack, so this check keeps each set paired with exactly one restore.
    // Without a QGuiApplication there is no cursor to change.
    if (visible == m_busyCursor || !hasGuiApplication())
        return;
    m_busyCursor = visible;
    if (visible)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void DesktopActivity::setIdleTimerDisabled(bool disabled) {
    m_wantsInhibition = disabled;
    if (!disabled) {
        release();
        return;
    }
    // An inhibition already held or already asked for is not requested again. Without a connected
    // bus nothing is sent, and the idle timer stays as the desktop has it.
    if (m_cookie || m_asking || !bus().isConnected())
        return;
    QDBusMessage call = screenSaverCall("Inhibit");
    const QString application = QCoreApplication::applicationName();
    // The Inhibit arguments are the application name, or "Pellam" when none is set, followed by
    // the reason.
    call << (application.isEmpty() ? QStringLiteral("Pellam") : application)
         << QString::fromLatin1(kReason);
    m_asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, &DesktopActivity::inhibited);
}

void DesktopActivity::inhibited(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    m_asking = false;
    // A failed call, including one that times out after kCallTimeoutMs, leaves m_cookie empty, so
    // a later setIdleTimerDisabled(true) may ask again.
    const QDBusPendingReply<uint32_t> reply = *call;
    if (reply.isError()) {
        qCInfo(lcActivity) << "the screen saver did not take the inhibition:"
                           << reply.error().message();
        return;
    }
    m_cookie = reply.value();
    if (!m_wantsInhibition)
        release();  // the session ended while the answer was on its way
}

void DesktopActivity::release() {
    if (!m_cookie)
        return;
    QDBusMessage call = screenSaverCall("UnInhibit");
    call << *m_cookie;
    // The cookie is dropped before sending, so a second release() is a no-op.
    m_cookie.reset();
    bus().send(call);  // no answer is awaited
}

QDBusConnection& DesktopActivity::bus() {
    // The first use connects to the session bus, which can take a while.
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

}  // namespace pellam::platform
