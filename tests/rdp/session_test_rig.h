// A headless session rig: a ConnectionController wired to a recording stand-in for the session
// screens and to the real RDP bridge, on a QCoreApplication main thread, with the defaults in a
// fresh folder and an in-memory secret store (so saving the record touches nothing outside).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/bytes/FrameBuffer.h"
#include "core/session/ConnectionController.h"
#include "core/store/ServerInfo.h"
#include "platform/network/ReachabilityMonitor.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/system/RunLoop.h"
#include "rdp/RDPConsumer.h"
#include "support/TestSupport.h"

namespace pellam::test {

// Records every call of the controller into the screens, one line each: "show", "scroll",
// "advance", "state 4", "reveal", "quitting", "hide", "keyChanged",
// "alert <title>|<text>". Changed rectangles are counted.
class RecordingScreens : public SessionScreens {
public:
    std::vector<std::string> lines() const {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool has(const std::string& line) const {
        std::lock_guard lock(m_mutex);
        return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
    }
    std::vector<std::string> alerts() const {
        std::vector<std::string> out;
        for (const auto& line : lines())
            if (line.rfind("alert ", 0) == 0)
                out.push_back(line.substr(6));
        return out;
    }
    std::string joined() const {
        std::string out;
        for (const auto& line : lines()) out += line + "\n";
        return out;
    }
    const FrameBuffer* frameBuffer() const { return m_frameBuffer.load(); }
    int changedRects() const { return m_rects.load(); }

    void showSessionView(const SessionFacts&, SessionScreenEvents*) override { add("show"); }
    void hideSessionView() override {
        m_frameBuffer.store(nullptr);
        add("hide");
    }
    void createScrollView(const FrameBuffer& frameBuffer) override {
        m_frameBuffer.store(&frameBuffer);
        add("scroll");
    }
    void queueChangedRect(const _rfbRectangle&) override { ++m_rects; }
    void setQuitting(bool) override { add("quitting"); }
    void showView() override { add("reveal"); }
    void redrawBackground() override {}
    void handleUpdatedServerInfo(const SessionFacts&) override {}
    void connectionStateUpdated(int state) override { add("state " + std::to_string(state)); }
    void advanceConnectionState() override { add("advance"); }
    void connectionErrorWithTitle(const std::string& title, const std::string& text) override {
        add("alert " + title + "|" + text);
    }
    void connectionErrorWithText(const std::string& text) override {
        add("alert Connection error|" + text);
    }
    void connectionErrorIncorrectPassword() override { add("alert password"); }
    void connectionWarningKeyChanged() override { add("keyChanged"); }
    void connectionWarningSSHKeyChanged(const std::string&, bool) override { add("sshKey"); }

private:
    void add(std::string line) {
        std::lock_guard lock(m_mutex);
        m_lines.push_back(std::move(line));
    }

    mutable std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::atomic<const FrameBuffer*> m_frameBuffer{nullptr};
    std::atomic<int> m_rects{0};
};

class RecordingSettings : public SettingsScreens {
public:
    std::vector<SettingsScreen> shown;
    void showServerSettingsView(SettingsScreen screen) override { shown.push_back(screen); }
};

inline bool runUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return platform::runLoopUntil(done, platform::Millis(10), bound);
}

// One controller per test, wired like the application wires the real one.
class SessionRig {
public:
    SessionRig() {
        monitor.setHostToWatch(QStringLiteral("127.0.0.1"));
        monitor.update();
        controller = std::make_unique<ConnectionController>(monitor);
        controller->setSessionScreens(&screens);
        controller->setSettingsScreens(&settings);
        controller->setConsumerFactory(
            [](SessionHost& host) { return std::make_unique<RDPConsumer>(host); });
        controller->setAlertPresenter([this](const QString& title, const QString& text) {
            plainAlerts.push_back((title + "|" + text).toStdString());
        });
    }
    ~SessionRig() {
        if (controller->runningSessionCount() > 0)
            controller->hideScreenView();
        // Every session thread ends within its bound; none is left behind.
        runUntil([this] { return controller->runningSessionCount() == 0; });
        EXPECT_EQ(0, controller->runningSessionCount());
    }

    static std::shared_ptr<ServerInfo> record(int port, int quality = 1) {
        auto r = std::make_shared<ServerInfo>();
        r->setName(QStringLiteral("Test desktop"));
        r->setAddress(QStringLiteral("127.0.0.1"));
        r->setPort(port);
        r->setQuality(quality);
        r->setUsername(QStringLiteral("rdptest"));
        r->setIsRdpAudioOn(false);
        return r;
    }

    platform::ReachabilityMonitor monitor;
    RecordingScreens screens;
    RecordingSettings settings;
    std::vector<std::string> plainAlerts;
    std::unique_ptr<ConnectionController> controller;
};

// The process set-up every session test needs before any record is saved.
inline int runSessionTests(int argc, char** argv) {
    static TempDir config;
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    platform::SecretStore::setShared(std::make_unique<platform::MemorySecretStore>());
    return RUN_ALL_TESTS();
}

}  // namespace pellam::test
