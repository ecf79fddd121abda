/*
 * Shows and hides the phone's on-screen keyboard by following the application's focus. Each focus
 * change goes through focusObjectChanged. The first change that lands in a text field has
 * decideRoute pick the way. On the toolkit's way, following the focus stops for good. On the
 * program's way, watchService looks for the keyboard's service, and serviceFound or the
 * registration signal marks it up. Every wish passes through ask(), which calls SetVisible only
 * when the policy answers a value, the bus is held and the service is up; watchField's event
 * filter turns taps on the focused field into further asks.
 */
#include "platform/widgets/OnScreenKeyboard.h"

#include <chrono>

#include <QAbstractScrollArea>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QEvent>
#include <QGuiApplication>
#include <QInputMethod>
#include <QLoggingCategory>
#include <QVersionNumber>
#include <QWidget>

#include "platform/system/WaylandGlobals.h"

namespace pellam::platform {

namespace {

// The way chosen shows with QT_LOGGING_RULES="pellam.platform.keyboard.debug=true".
Q_LOGGING_CATEGORY(lcKeyboard, "pellam.platform.keyboard", QtInfoMsg)

// The bound of the compositor's answer to which interfaces it offers, and of a call to the
// keyboard's service.
constexpr std::chrono::milliseconds kCompositorBound{1'000};
constexpr int kCallTimeoutMs = 5'000;

// The focus is in a text field that takes typing: an enabled, editable field answers the input
// method's query (a read-only one does not).
bool isTextFieldFocused() {
    return QGuiApplication::focusObject() &&
           QInputMethod::queryFocusObject(Qt::ImEnabled, QVariant()).toBool();
}

// Gathers what route() needs, and asks the compositor only on Wayland. qVersion() is the Qt the
// program runs with, so "6.4.2" gives qtMajor 6 and qtMinor 4.
OnScreenKeyboardPolicy::Facts runningFacts() {
    OnScreenKeyboardPolicy::Facts facts;
    facts.platformName = QGuiApplication::platformName().toStdString();
    facts.inputMethodModule = qEnvironmentVariable("QT_IM_MODULE").toStdString();
    if (facts.platformName == "wayland")
        facts.compositorGlobals = waylandGlobals(kCompositorBound);
    const QVersionNumber qt = QVersionNumber::fromString(QString::fromLatin1(qVersion()));
    facts.qtMajor = qt.majorVersion();
    facts.qtMinor = qt.minorVersion();
    return facts;
}

}  // namespace

OnScreenKeyboard::OnScreenKeyboard() {
    connect(qGuiApp, &QGuiApplication::focusObjectChanged, this,
            &OnScreenKeyboard::focusObjectChanged);
}

// focusChanged(false) answers false only when the policy last asked for the keyboard, so a
// keyboard another program brought up stays where it is.
OnScreenKeyboard::~OnScreenKeyboard() {
    // A keyboard the program brought up goes with it.
    ask(m_policy.focusChanged(false));
}

// Until a route exists, focus moves outside text fields are ignored, so a program that never
// focuses a text field neither asks the compositor nor touches the bus.
void OnScreenKeyboard::focusObjectChanged(QObject* focus) {
    const bool textField = isTextFieldFocused();
    if (!m_route && !textField)
        return;
    if (!m_route)
        decideRoute();
    if (m_route != OnScreenKeyboardPolicy::Route::KeyboardService)
        return;
    // A focus object that is not a widget, or a move away from text fields, leaves nothing watched
    // for taps.
    watchField(textField ? qobject_cast<QWidget*>(focus) : nullptr);
    ask(m_policy.focusChanged(textField));
}

void OnScreenKeyboard::decideRoute() {
    const OnScreenKeyboardPolicy::Facts facts = runningFacts();
    m_route = OnScreenKeyboardPolicy::route(facts);
    qCDebug(lcKeyboard) << "on-screen keyboard:"
                       << (m_route == OnScreenKeyboardPolicy::Route::Toolkit
                               ? "the toolkit's input method"
                               : "the keyboard's service on the session bus");
    // The route stays set, and later focus changes are no longer heard, so no call reaches the
    // bus.
    if (m_route == OnScreenKeyboardPolicy::Route::Toolkit) {
        disconnect(qGuiApp, &QGuiApplication::focusObjectChanged, this,
                   &OnScreenKeyboard::focusObjectChanged);
        return;
    }
    watchService();
}

void OnScreenKeyboard::watchService() {
    if (!qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"))
        return;
    m_bus = QDBusConnection::sessionBus();
    if (!m_bus->isConnected())
        return;
    const QString service = QString::fromLatin1(kService);
    auto* watcher = new QDBusServiceWatcher(
        service, *m_bus,
        QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    // A newly registered service knows nothing of earlier asks, so serviceAppeared forgets them
    // and asks again for the present focus.
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_serviceUp = true;
        ask(m_policy.serviceAppeared());
    });
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this,
            [this] { m_serviceUp = false; });
    // The watcher reports only changes, so a service already on the bus is found by asking whether
    // its name has an owner, without waiting for the answer.
    auto* call = new QDBusPendingCallWatcher(
        m_bus->interface()->asyncCall(QStringLiteral("NameHasOwner"), service), this);
    connect(call, &QDBusPendingCallWatcher::finished, this, &OnScreenKeyboard::serviceFound);
}

void OnScreenKeyboard::serviceFound(QDBusPendingCallWatcher* call) {
    call->deleteLater();
    const QDBusPendingReply<bool> reply = *call;
    // When the registration signal came first, m_serviceUp is already set and the service has been
    // asked, so it is not asked twice.
    if (reply.isError() || !reply.value() || m_serviceUp)
        return;
    m_serviceUp = true;
    ask(m_policy.serviceAppeared());
}

void OnScreenKeyboard::ask(std::optional<bool> visible) {
    if (!visible || !m_serviceUp || !m_bus)
        return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                       QString::fromLatin1(kService), QStringLiteral("SetVisible"));
    call << *visible;
    // Only a keyboard that runs is asked: the bus is not to start one.
    call.setAutoStartService(false);
    auto* reply = new QDBusPendingCallWatcher(m_bus->asyncCall(call, kCallTimeoutMs), this);
    connect(reply, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* answer) {
        answer->deleteLater();
        if (answer->isError())
            qCInfo(lcKeyboard) << "the on-screen keyboard did not answer:"
                               << answer->error().message();
    });
}

void OnScreenKeyboard::watchField(QWidget* field) {
    if (field == m_field)
        return;
    const auto tapped = [](QWidget* widget) {
        // A scrolling text box takes its taps in its viewport.
        auto* area = qobject_cast<QAbstractScrollArea*>(widget);
        return area ? area->viewport() : widget;
    };
    // m_field is a QPointer, so a field deleted meanwhile reads as null and no filter is taken off
    // a dead widget.
    if (m_field)
        tapped(m_field)->removeEventFilter(this);
    m_field = field;
    if (m_field)
        tapped(m_field)->installEventFilter(this);
}

bool OnScreenKeyboard::eventFilter(QObject* watched, QEvent* event) {
    // A release counts as the tap. The base filter answers false, so the field still gets the
    // event.
    if (event->type() == QEvent::MouseButtonRelease && m_field)
        ask(m_policy.textFieldTapped());
    return QObject::eventFilter(watched, event);
}

}  // namespace pellam::platform
