// The session's typing field and remote panel against a real xrdp on 127.0.0.1
// (tests/peers/xrdp.sh): the whole program path from the widgets through the session controller
// and the RDP bridge into xrdp's login dialog, read back from the frame buffer.
#include <atomic>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "core/ConnectionController.h"
#include "core/FrameBuffer.h"
#include "core/ServerInfo.h"
#include "platform/MemorySecretStore.h"
#include "platform/ReachabilityMonitor.h"
#include "platform/RunLoop.h"
#include "rdp/RDPConsumer.h"
#include "screen/HighlightButton.h"
#include "screen/RemoteHandler.h"
#include "screen/RemoteKeyButton.h"
#include "screen/RemotePanelView.h"
#include "screen/ToolbarView.h"
#include "screen/TypingView.h"
#include "screen/VNCView.h"
#include "screen/VNCViewHost.h"
#include "support/TestSupport.h"
#include "support/XrdpPeer.h"

namespace pellam {
namespace {

using Bytes = std::vector<uint8_t>;

bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return platform::runLoopUntil(done, platform::Millis(10), bound);
}

void settle(std::chrono::milliseconds time = std::chrono::milliseconds(400)) {
    runUntil([] { return false; }, time);
}

// The real session screens, with the frame buffer kept for reading the picture back.
class WatchedScreens : public SessionScreens {
public:
    VNCViewHost host{nullptr};
    std::atomic<const FrameBuffer*> frameBuffer{nullptr};

    void showSessionView(const SessionFacts& f, SessionScreenEvents* e) override {
        host.showSessionView(f, e);
    }
    void hideSessionView() override {
        frameBuffer = nullptr;
        host.hideSessionView();
    }
    void createScrollView(const FrameBuffer& fb) override {
        host.createScrollView(fb);
        frameBuffer = &fb;
    }
    void queueChangedRect(const _rfbRectangle& r) override { host.queueChangedRect(r); }
    void setQuitting(bool q) override { host.setQuitting(q); }
    void showView() override { host.showView(); }
    void redrawBackground() override { host.redrawBackground(); }
    void handleUpdatedServerInfo(const SessionFacts& f) override {
        host.handleUpdatedServerInfo(f);
    }
    void connectionStateUpdated(int s) override { host.connectionStateUpdated(s); }
    void advanceConnectionState() override { host.advanceConnectionState(); }
    void connectionErrorWithTitle(const std::string& t, const std::string& x) override {
        errors += t + "|" + x + "\n";
        host.connectionErrorWithTitle(t, x);
    }
    void connectionErrorWithText(const std::string& x) override {
        errors += x + "\n";
        host.connectionErrorWithText(x);
    }
    void connectionErrorIncorrectPassword() override { host.connectionErrorIncorrectPassword(); }
    void connectionWarningKeyChanged() override { host.connectionWarningKeyChanged(); }
    void connectionWarningSSHKeyChanged(const std::string& p, bool h) override {
        host.connectionWarningSSHKeyChanged(p, h);
    }

    std::string errors;  // main thread only
};

// The user-name field of xrdp's login dialog at 800 x 600 (its right part: xrdp's logo reaches
// down over the left part).
Bytes nameField(const FrameBuffer& fb) {
    auto lock = fb.lockPixels();
    Bytes out;
    const std::size_t bpp = static_cast<std::size_t>(fb.clientBytesPerPixel());
    for (int row = 302; row < 320; ++row) {
        const uint8_t* p =
            fb.buffer().data() + static_cast<std::size_t>(row) * fb.bytesPerRow() + 340 * bpp;
        out.insert(out.end(), p, p + 200 * bpp);
    }
    return out;
}

bool isDialogGrey(const FrameBuffer& fb, int x, int y) {
    auto lock = fb.lockPixels();
    const uint8_t* p = fb.buffer().data() + static_cast<std::size_t>(y) * fb.bytesPerRow() +
                       static_cast<std::size_t>(x) * fb.clientBytesPerPixel();
    const int v = p[0] | (p[1] << 8);
    const int r = ((v >> 10) & 31) << 3, g = ((v >> 5) & 31) << 3, b = (v & 31) << 3;
    return r > 0xB0 && g > 0xB0 && b > 0xB0;
}

// The field after its drawing has stopped changing.
Bytes settledNameField(const FrameBuffer& fb) {
    Bytes last = nameField(fb);
    for (int i = 0; i < 20; ++i) {
        settle(std::chrono::milliseconds(300));
        Bytes now = nameField(fb);
        if (now == last)
            return now;
        last = std::move(now);
    }
    return last;
}

void tap(QAbstractButton* button) {
    QTest::mousePress(button, Qt::LeftButton);
    QTest::mouseRelease(button, Qt::LeftButton);
}

TEST(TypingXrdp, TypedTextReachesTheLoginDialogAndThePanelEditsIt) {
    test::XrdpPeer xrdp;
    ASSERT_GT(xrdp.port(), 0) << "xrdp did not start";
    platform::ReachabilityMonitor monitor;
    monitor.setHostToWatch(QStringLiteral("127.0.0.1"));
    monitor.update();
    WatchedScreens screens;
    {
        ConnectionController controller(monitor);
        controller.setSessionScreens(&screens);
        controller.setConsumerFactory(
            [](SessionHost& host) { return std::make_unique<RDPConsumer>(host); });
        auto record = std::make_shared<ServerInfo>();
        record->setName(QStringLiteral("Test desktop"));
        record->setAddress(QStringLiteral("127.0.0.1"));
        record->setPort(xrdp.port());
        record->setQuality(1);
        record->setUsername(QStringLiteral(""));
        record->setIsRdpAudioOn(false);
        controller.connectToServer(record);

        // The screen fades in and the toolbar comes on; the login dialog is drawn.
        VNCView* view = nullptr;
        ASSERT_TRUE(runUntil([&] {
            view = screens.host.vncView();
            return !screens.errors.empty() || (view && view->toolbarView() &&
                                               view->toolbarView()->keyboardButton()->isEnabled());
        })) << "the screen never came";
        ASSERT_TRUE(screens.errors.empty()) << screens.errors;
        const FrameBuffer* fb = screens.frameBuffer.load();
        ASSERT_NE(nullptr, fb);
        ASSERT_TRUE(runUntil([&] { return isDialogGrey(*fb, 400, 300); }));

        // Focus the user-name field with a click, as in any session.
        settle();
        for (uint8_t mask : {0, 1, 0})
            controller.sendPointerInput(makePointerEvent(mask, 538, 311));
        const Bytes empty = settledNameField(*fb);

        // Typing "abc" through the keyboard's invisible field.
        tap(view->toolbarView()->keyboardButton());
        ASSERT_TRUE(view->isKeyboardVisible());
        QTest::keyClicks(view->typingView()->keyboardView(), "abc");
        const Bytes abc = settledNameField(*fb);
        EXPECT_NE(empty, abc) << "typing did not reach the field";

        // The panel: Left, Back (Backspace) and Right leave "ac" with the caret at the end.
        tap(view->toolbarView()->remoteButton());
        ASSERT_TRUE(view->remoteView()->isVisible());
        view->remoteView()->showPage(0);
        const auto& keys = view->remoteHandler()->buttons();
        const auto press = [&](const char* alias) {
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (keys[i].page == 0 && keys[i].keyAlias == alias) {
                    QTest::mouseClick(view->remoteView()->keyButton(static_cast<int>(i)),
                                      Qt::LeftButton);
                    settle(std::chrono::milliseconds(200));
                    return;
                }
            ADD_FAILURE() << "no key " << alias;
        };
        press("Left");
        press("Back");
        press("Right");
        const Bytes edited = settledNameField(*fb);
        EXPECT_NE(abc, edited);

        // The same text made another way: from "ac", two Backspaces (the first is held back,
        // as the keyboard just came up, and goes with the second) and "ac" typed again.
        tap(view->toolbarView()->keyboardButton());
        ASSERT_TRUE(view->isKeyboardVisible());
        QPlainTextEdit* field = view->typingView()->keyboardView();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_EQ(empty, settledNameField(*fb));
        QTest::keyClicks(field, "ac");
        EXPECT_EQ(edited, settledNameField(*fb)) << "the panel's keys did not edit as expected";

        controller.hideScreenView();
        EXPECT_TRUE(runUntil([&] { return controller.runningSessionCount() == 0; }));
    }
}

}  // namespace
}  // namespace pellam

int main(int argc, char** argv) {
    static pellam::test::TempDir config;
    setenv("PELLAM_CONFIG_DIR", config.path().c_str(), 1);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    pellam::platform::SecretStore::setShared(
        std::make_unique<pellam::platform::MemorySecretStore>());
    return RUN_ALL_TESTS();
}
