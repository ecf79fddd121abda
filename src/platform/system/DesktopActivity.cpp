/*
 * Keeps a Linux session from going idle while one is wanted, and shows a busy cursor for network
 * activity. setIdleTimerDisabled(true) asks the compositor for a Wayland inhibitor and sends an
 * asynchronous Inhibit call to each D-Bus holder. answered() then records a cookie or a refusal,
 * and reportOnce() logs the result once no call is pending. setIdleTimerDisabled(false) sends
 * Uninhibit for each cookie it holds and releases the Wayland inhibitor. The session bus is
 * connected only when first needed.
 */
#include "platform/system/DesktopActivity.h"

#include <cstring>

#include <QCoreApplication>
#include <QCursor>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWindow>

#include "platform/system/WaylandIdleInhibitor.h"

namespace pellam::platform {

namespace {

Q_LOGGING_CATEGORY(lcActivity, "pellam.platform.activity")

// The bound of a call to a screen saver or session manager; an answer that takes longer inhibits
// nothing.
constexpr int kCallTimeoutMs = 5'000;

bool hasGuiApplication() {
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QString applicationName() {
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Pellam") : name;
}

}  // namespace

// The session manager's holder comes first and the screen saver's second, which is also the order
// keptOnBy() lists them in. The screen saver spells its release method "UnInhibit".
DesktopActivity::DesktopActivity()
    : m_holders{{{kSessionManagerService, kSessionManagerPath, "Inhibit", "Uninhibit"},
                 {kService, kPath, "Inhibit", "UnInhibit"}}} {}

// Fills m_bus ahead of time, so bus() never falls back to the session bus.
DesktopActivity::DesktopActivity(QDBusConnection bus) : DesktopActivity() {
    m_bus = std::move(bus);
}

DesktopActivity::~DesktopActivity() {
    setNetworkActivityIndicatorVisible(false);
    setIdleTimerDisabled(false);
}

void DesktopActivity::setNetworkActivityIndicatorVisible(bool visible) {
    // Returning on an unchanged value keeps the override cursor stack balanced: exactly one
    // restore for each set. Without a GUI application, m_busyCursor stays false.
    if (visible == m_busyCursor || !hasGuiApplication())
        return;
    m_busyCursor = visible;
    if (visible)
        QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else
        QGuiApplication::restoreOverrideCursor();
}

void DesktopActivity::setIdleTimerDisabled(bool disabled) {
    // Stored before anything else, so an Inhibit answer that arrives later can see whether the
    // inhibition is still wanted.
    m_wantsInhibition = disabled;
    if (!disabled) {
        for (Holder& holder : m_holders) release(holder);
        if (m_wayland)
            m_wayland->release();
        return;
    }
    // Wayland is tried even without a session bus. reportOnce() then finds no pending call and
    // reports at once.
    inhibitOnWayland();
    if (bus().isConnected()) {
        // ask() skips a holder that already has a cookie or a pending call, so repeated calls with
        // true send no duplicates.
        for (Holder& holder : m_holders) ask(holder);
    }
    reportOnce();
}

QStringList DesktopActivity::keptOnBy() const {
    QStringList holders;
    if (m_wayland && m_wayland->isInhibiting())
        holders << QLatin1String(kWaylandIdleInhibit);
    for (const Holder& holder : m_holders) {
        if (holder.cookie)
            holders << QLatin1String(holder.service);
    }
    return holders;
}

void DesktopActivity::inhibitOnWayland() {
    // std::exchange means only the first call looks for the protocol; a failed create() is not
    // retried. A missing inhibitor is retried on each later call, for example once the window
    // exists.
    if (!std::exchange(m_waylandLooked, true) && hasGuiApplication())
        m_wayland = WaylandIdleInhibitor::create();
    QWindow* window = m_window ? m_window() : nullptr;
    if (m_wayland && !m_wayland->isInhibiting() && !m_wayland->inhibit(window))
        qCInfo(lcActivity) << "the compositor did not take the idle inhibitor";
}

void DesktopActivity::ask(Holder& holder) {
    if (holder.cookie || holder.asking)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(holder.service), QLatin1String(holder.path), QLatin1String(holder.service),
        QLatin1String(holder.inhibit));
    // The session manager's Inhibit takes the application name, an unsigned 0, the reason and the
    // kInhibitIdle flag; the screen saver's takes only the name and the reason.
    if (std::strcmp(holder.service, kSessionManagerService) == 0)
        call << applicationName() << 0u << QString::fromLatin1(kReason) << kInhibitIdle;
    else
        call << applicationName() << QString::fromLatin1(kReason);
    holder.asking = true;
    auto* watcher = new QDBusPendingCallWatcher(bus().asyncCall(call, kCallTimeoutMs), this);
    // Capturing the holder by reference works because m_holders is a member array that never
    // moves. The watcher is a child of this object, so the pending answer goes away with it.
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, &holder](QDBusPendingCallWatcher* answer) { answered(holder, answer); });
}

void DesktopActivity::answered(Holder& holder, QDBusPendingCallWatcher* call) {
    // deleteLater, because the watcher is the one emitting this signal right now.
    call->deleteLater();
    holder.asking = false;
    const QDBusPendingReply<uint32_t> reply = *call;
    if (reply.isError()) {
        // The refusal is kept for the report; with no cookie, keptOnBy() leaves this service out.
        holder.refusal = reply.error().message();
    } else {
        holder.cookie = reply.value();
        if (!m_wantsInhibition)
            release(holder);  // the session ended while the answer was on its way
    }
    reportOnce();
}

void DesktopActivity::release(Holder& holder) {
    if (!holder.cookie)
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(holder.service), QLatin1String(holder.path), QLatin1String(holder.service),
        QLatin1String(holder.uninhibit));
    // The cookie is cleared before sending, so keptOnBy() stops naming the service at once and a
    // second release does nothing.
    call << *holder.cookie;
    holder.cookie.reset();
    bus().send(call);  // no answer is awaited
}

// Once every way has answered at the first inhibition, one line says what keeps the screen on.
void DesktopActivity::reportOnce() {
    // m_reported is never reset, so only the first inhibition's outcome is logged.
    if (m_reported)
        return;
    for (const Holder& holder : m_holders) {
        // Each answered() calls this again, so the log line is written by whichever answer arrives
        // last.
        if (holder.asking)
            return;
    }
    m_reported = true;
    const QStringList holders = keptOnBy();
    if (!holders.isEmpty()) {
        qCInfo(lcActivity).noquote()
            << "during sessions the screen is kept on by" << holders.join(QStringLiteral(", "));
        return;
    }
    QStringList refusals;
    refusals << (m_wayland ? QStringLiteral("the compositor did not take the idle inhibitor")
                           : QStringLiteral("no Wayland idle-inhibit"));
    for (const Holder& holder : m_holders) {
        refusals << QStringLiteral("%1: %2").arg(
            QLatin1String(holder.service),
            holder.refusal.isEmpty() ? QStringLiteral("no session bus") : holder.refusal);
    }
    qCInfo(lcActivity).noquote() << "nothing keeps the screen on during sessions:"
                                 << refusals.join(QStringLiteral("; "));
}

QDBusConnection& DesktopActivity::bus() {
    // Connected lazily, so constructing the object does not touch the bus.
    if (!m_bus)
        m_bus = QDBusConnection::sessionBus();
    return *m_bus;
}

}  // namespace pellam::platform
