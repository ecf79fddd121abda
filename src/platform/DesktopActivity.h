// The device activity of a Linux desktop or phone session. The idle timer is held off through
// the freedesktop screen-saver interface on the session bus (org.freedesktop.ScreenSaver Inhibit
// and UnInhibit), which the screen lockers and power managers of the common desktops and phone
// shells honour; the network-activity indicator is the application's busy cursor. Without a
// session bus, or without the service on it, the idle timer stays as the desktop has it.
//
// Main thread only. No call waits for the bus: the inhibition's cookie comes back later, and an
// inhibition no longer wanted by then is released as soon as it arrives.
#pragma once

#include <cstdint>
#include <optional>

#include <QDBusConnection>
#include <QObject>

#include "platform/DeviceActivity.h"

class QDBusPendingCallWatcher;

namespace pellam::platform {

class DesktopActivity : public QObject, public DeviceActivity {
public:
    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char* kReason = "A remote desktop session is open";

    // On the session bus, reached at the first inhibition: connecting to it (or finding that
    // there is none) takes a while, and nothing needs it before a session's stream opens.
    DesktopActivity();
    explicit DesktopActivity(QDBusConnection bus);
    // Releases what it holds: the inhibition and the busy cursor.
    ~DesktopActivity() override;
    DesktopActivity(const DesktopActivity&) = delete;
    DesktopActivity& operator=(const DesktopActivity&) = delete;

    void setNetworkActivityIndicatorVisible(bool visible) override;
    void setIdleTimerDisabled(bool disabled) override;

    // The screen saver holds an inhibition of ours (its cookie has come back).
    bool isInhibiting() const { return m_cookie.has_value(); }

private:
    void inhibited(QDBusPendingCallWatcher* call);
    void release();
    QDBusConnection& bus();

    std::optional<QDBusConnection> m_bus;
    bool m_wantsInhibition = false;
    bool m_asking = false;  // an Inhibit call is on its way
    std::optional<uint32_t> m_cookie;
    bool m_busyCursor = false;
};

}  // namespace pellam::platform
