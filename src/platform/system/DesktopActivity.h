// The device activity of a Linux desktop or phone session. The idle timer is held off by whatever
// the running shell answers, each while it answers: Wayland's idle-inhibit protocol on the
// session's window (wlroots compositors such as Phosh's phoc, KWin, Mutter), the session manager's
// Inhibit (org.gnome.SessionManager, where gnome-session runs) and the freedesktop screen saver's
// Inhibit (org.freedesktop.ScreenSaver: KDE, Xfce and others) on the session bus. The log says
// once what kept the screen on, or that nothing could. The network-activity indicator is the
// application's busy cursor. Without a session bus, a Wayland compositor or the services, the
// idle timer stays as the desktop has it.
//
// Main thread only. No call waits for the bus: a cookie comes back later, and an inhibition no
// longer wanted by then is released as soon as it arrives.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>

#include "platform/system/DeviceActivity.h"

class QDBusPendingCallWatcher;
class QWindow;

namespace pellam::platform {

class WaylandIdleInhibitor;

class DesktopActivity : public QObject, public DeviceActivity {
public:
    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char* kSessionManagerService = "org.gnome.SessionManager";
    static constexpr const char* kSessionManagerPath = "/org/gnome/SessionManager";
    // The session manager's inhibit flag for "the session is not marked idle".
    static constexpr uint32_t kInhibitIdle = 8;
    static constexpr const char* kReason = "A remote desktop session is open";
    // What the log and keptOnBy() call the Wayland protocol.
    static constexpr const char* kWaylandIdleInhibit = "Wayland idle-inhibit";

    // On the session bus, reached at the first inhibition: connecting to it (or finding that
    // there is none) takes a while, and nothing needs it before a session's stream opens.
    DesktopActivity();
    explicit DesktopActivity(QDBusConnection bus);
    // Releases what it holds: the inhibitions and the busy cursor.
    ~DesktopActivity() override;
    DesktopActivity(const DesktopActivity&) = delete;
    DesktopActivity& operator=(const DesktopActivity&) = delete;

    // The window whose surface carries the Wayland inhibitor (the one the session is shown in).
    void setWindow(std::function<QWindow*()> window) { m_window = std::move(window); }

    void setNetworkActivityIndicatorVisible(bool visible) override;
    void setIdleTimerDisabled(bool disabled) override;

    // Something holds an inhibition of ours (a screen saver's cookie has come back, or the
    // compositor took the inhibitor).
    bool isInhibiting() const { return !keptOnBy().isEmpty(); }
    // What holds one: kWaylandIdleInhibit and the D-Bus services by name.
    QStringList keptOnBy() const;

private:
    // One D-Bus service that hands out inhibition cookies.
    struct Holder {
        const char* service;
        const char* path;
        const char* inhibit;
        const char* uninhibit;
        bool asking = false;  // an Inhibit call is on its way
        std::optional<uint32_t> cookie;
        QString refusal;  // why it did not take the last inhibition
    };

    void ask(Holder& holder);
    void answered(Holder& holder, QDBusPendingCallWatcher* call);
    void release(Holder& holder);
    void inhibitOnWayland();
    void reportOnce();
    QDBusConnection& bus();

    std::optional<QDBusConnection> m_bus;
    std::function<QWindow*()> m_window;
    bool m_wantsInhibition = false;
    std::array<Holder, 2> m_holders;
    std::unique_ptr<WaylandIdleInhibitor> m_wayland;
    bool m_waylandLooked = false;  // whether the compositor was asked for the protocol
    bool m_reported = false;
    bool m_busyCursor = false;
};

}  // namespace pellam::platform
