// The phone's on-screen keyboard for the program's text fields, where the toolkit cannot bring it
// up itself (OnScreenKeyboardPolicy decides who does, and when): the keyboard's own service on the
// session bus, squeekboard's sm.puri.OSK0, is asked to show the keyboard when a text field takes
// the focus or the focused field is tapped (SetVisible true), and to put it away when no text
// field has the focus (SetVisible false). Where the toolkit speaks the shell's protocol, the
// keyboard is the toolkit's and the bus is never called.
//
// Main thread; no call waits for the bus. The way is worked out when a text field first takes the
// focus (on Wayland that asks the compositor what it offers), and the bus is reached only then,
// only on the program's way, and only where the session names its bus in DBUS_SESSION_BUS_ADDRESS
// (without it, the D-Bus library would start a bus of its own for the X display). The service may
// come and go: it is asked again whenever it comes.
#pragma once

#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QPointer>

#include "platform/widgets/OnScreenKeyboardPolicy.h"

class QDBusPendingCallWatcher;
class QWidget;

namespace pellam::platform {

class OnScreenKeyboard : public QObject {
public:
    static constexpr const char* kService = "sm.puri.OSK0";
    static constexpr const char* kPath = "/sm/puri/OSK0";

    // Follows the application's focus from now on (a QGuiApplication must exist).
    OnScreenKeyboard();
    ~OnScreenKeyboard() override;
    OnScreenKeyboard(const OnScreenKeyboard&) = delete;
    OnScreenKeyboard& operator=(const OnScreenKeyboard&) = delete;

    // The way decided, once a text field has taken the focus.
    std::optional<OnScreenKeyboardPolicy::Route> route() const { return m_route; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void focusObjectChanged(QObject* focus);
    void decideRoute();
    void watchService();
    void serviceFound(QDBusPendingCallWatcher* call);
    void ask(std::optional<bool> visible);
    void watchField(QWidget* field);

    OnScreenKeyboardPolicy m_policy;
    std::optional<OnScreenKeyboardPolicy::Route> m_route;
    std::optional<QDBusConnection> m_bus;
    bool m_serviceUp = false;
    QPointer<QWidget> m_field;  // the text field with the focus, watched for taps
};

}  // namespace pellam::platform
