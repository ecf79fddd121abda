// The desktop's device activity against a private D-Bus session bus (tests/peers/keyring.sh, the
// bus alone, which starts nothing on demand) with a small screen saver of the test's own on it:
// the inhibition is taken while the idle timer is off and given back when it runs again, also
// when the session ends before the screen saver answered; without the service nothing breaks.
// The busy cursor stands for the network-activity indicator.
#include <gtest/gtest.h>

#include <QCursor>
#include <QDBusConnection>
#include <QGuiApplication>
#include <QObject>

#include "platform/system/DesktopActivity.h"
#include "platform/system/RunLoop.h"
#include "support/KeyringPeer.h"

namespace pellam::platform {
namespace {

// The screen saver's side of org.freedesktop.ScreenSaver: hands out cookies and keeps the ones
// not given back. Its answers come when the main loop runs, as a real one's would.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    QList<uint> held;
    QStringList reasons;

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        reasons << application + ": " + reason;
        held << ++m_next;
        return m_next;
    }
    void UnInhibit(uint cookie) { held.removeAll(cookie); }

private:
    uint m_next = 0;
};

// The session manager's side of org.gnome.SessionManager's inhibitions, as gnome-session has it.
class FakeSessionManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.SessionManager")

public:
    QList<uint> held;
    QList<uint> flags;

public slots:
    uint Inhibit(const QString&, uint, const QString&, uint inhibitFlags) {
        flags << inhibitFlags;
        held << ++m_next;
        return m_next;
    }
    void Uninhibit(uint cookie) { held.removeAll(cookie); }

private:
    uint m_next = 100;
};

bool runUntil(const std::function<bool()>& done) {
    return runLoopUntil(done, Millis(10), Millis(10'000));
}

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bus.running()) << m_bus.output();
        m_address = QString::fromStdString(m_bus.busAddress());
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("screensaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("sessionmanager"));
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }

    // The test's screen saver on the bus, under the well-known name.
    bool offerScreenSaver() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("screensaver"));
        return bus.isConnected() &&
               bus.registerObject(QLatin1String(DesktopActivity::kPath), &screenSaver,
                                  QDBusConnection::ExportAllSlots) &&
               bus.registerService(QLatin1String(DesktopActivity::kService));
    }
    // The test's session manager on the bus, under its well-known name.
    bool offerSessionManager() {
        QDBusConnection bus =
            QDBusConnection::connectToBus(m_address, QStringLiteral("sessionmanager"));
        return bus.isConnected() &&
               bus.registerObject(QLatin1String(DesktopActivity::kSessionManagerPath),
                                  &sessionManager, QDBusConnection::ExportAllSlots) &&
               bus.registerService(QLatin1String(DesktopActivity::kSessionManagerService));
    }
    QDBusConnection client() {
        return QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
    }

    FakeScreenSaver screenSaver;
    FakeSessionManager sessionManager;

private:
    test::KeyringPeer m_bus{test::KeyringPeer::Kind::BusOnly};
    QString m_address;
};

TEST_F(PrivateBus, TheIdleTimerIsHeldOffWhileASessionIsOpen) {
    ASSERT_TRUE(offerScreenSaver());
    DesktopActivity activity(client());
    activity.setIdleTimerDisabled(true);
    activity.setIdleTimerDisabled(true);  // already off: one inhibition
    ASSERT_TRUE(runUntil([&] { return activity.isInhibiting(); }));
    EXPECT_EQ(1, screenSaver.held.size());
    ASSERT_EQ(1, screenSaver.reasons.size());
    EXPECT_TRUE(screenSaver.reasons.front().endsWith(DesktopActivity::kReason));

    activity.setIdleTimerDisabled(false);
    EXPECT_FALSE(activity.isInhibiting());
    EXPECT_TRUE(runUntil([&] { return screenSaver.held.isEmpty(); }));

    // A session that ends before the screen saver answered gives its inhibition back at once.
    activity.setIdleTimerDisabled(true);
    activity.setIdleTimerDisabled(false);
    EXPECT_TRUE(
        runUntil([&] { return screenSaver.reasons.size() == 2 && screenSaver.held.isEmpty(); }));
    EXPECT_FALSE(activity.isInhibiting());
}

TEST_F(PrivateBus, GoingAwayGivesTheInhibitionBack) {
    ASSERT_TRUE(offerScreenSaver());
    {
        DesktopActivity activity(client());
        activity.setIdleTimerDisabled(true);
        ASSERT_TRUE(runUntil([&] { return activity.isInhibiting(); }));
    }
    EXPECT_TRUE(runUntil([&] { return screenSaver.held.isEmpty(); }));
}

// Where gnome-session runs, its idle flag is held too, and given back with the screen saver's.
TEST_F(PrivateBus, TheSessionManagerIsAskedBesideTheScreenSaver) {
    ASSERT_TRUE(offerSessionManager());
    ASSERT_TRUE(offerScreenSaver());
    DesktopActivity activity(client());
    activity.setIdleTimerDisabled(true);
    ASSERT_TRUE(runUntil([&] { return activity.keptOnBy().size() == 2; }));
    EXPECT_EQ(QStringList({DesktopActivity::kSessionManagerService, DesktopActivity::kService}),
              activity.keptOnBy());
    EXPECT_EQ(QList<uint>({DesktopActivity::kInhibitIdle}), sessionManager.flags);
    activity.setIdleTimerDisabled(false);
    EXPECT_TRUE(runUntil([&] { return sessionManager.held.isEmpty() && screenSaver.held.isEmpty(); }));
    EXPECT_FALSE(activity.isInhibiting());
}

TEST_F(PrivateBus, WithoutAScreenSaverNothingIsHeld) {
    DesktopActivity activity(client());
    activity.setIdleTimerDisabled(true);
    runLoopUntil([] { return false; }, Millis(10), Millis(300));  // the bus answers: no such name
    EXPECT_FALSE(activity.isInhibiting());
    activity.setIdleTimerDisabled(false);
}

TEST(DesktopActivity, TheBusyCursorShowsWhileConnecting) {
    DesktopActivity activity(QDBusConnection(QStringLiteral("no bus")));
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor());
    activity.setNetworkActivityIndicatorVisible(true);
    activity.setNetworkActivityIndicatorVisible(true);
    ASSERT_NE(nullptr, QGuiApplication::overrideCursor());
    EXPECT_EQ(Qt::BusyCursor, QGuiApplication::overrideCursor()->shape());
    activity.setNetworkActivityIndicatorVisible(false);
    EXPECT_EQ(nullptr, QGuiApplication::overrideCursor()) << "shown twice, taken away once";
    activity.setNetworkActivityIndicatorVisible(true);
    activity.setIdleTimerDisabled(true);  // no bus: nothing to hold
    EXPECT_FALSE(activity.isInhibiting());
}

}  // namespace
}  // namespace pellam::platform

#include "device_activity_test.moc"
