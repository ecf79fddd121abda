// The session's typing field and remote panel against a real xrdp on 127.0.0.1
// (tests/peers/xrdp.sh): the whole program path from the widgets through the session controller
// and the RDP bridge into xrdp's login dialog, read back from the frame buffer.
#include <atomic>

#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include "core/bytes/FrameBuffer.h"
#include "core/session/ConnectionController.h"
#include "core/store/ServerInfo.h"
#include "platform/network/ReachabilityMonitor.h"
#include "platform/storage/MemorySecretStore.h"
#include "platform/system/RunLoop.h"
#include "rdp/RDPConsumer.h"
#include "rdp/xrdp_login_screen.h"
#include "screen/controls/HighlightButton.h"
#include "screen/controls/RemoteHandler.h"
#include "screen/controls/RemoteKeyButton.h"
#include "screen/controls/RemotePanelView.h"
#include "screen/controls/ToolbarView.h"
#include "screen/controls/TypingView.h"
#include "screen/session/VNCView.h"
#include "screen/session/VNCViewHost.h"
#include "support/TestSupport.h"
#include "support/XrdpPeer.h"

namespace pellam {
namespace {

using Bytes = std::vector<uint8_t>;

bool runUntil(const std::function<bool()>& done,
              std::chrono::milliseconds bound = std::chrono::seconds(20)) {
    return platform::runLoopUntil(done, platform::Millis(10), bound);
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

// True once the field shows that many glyphs, caret of them left of the caret.
bool fieldShows(const FrameBuffer& fb, std::size_t glyphs, int caret) {
    return runUntil([&] {
        const test::FieldText text = test::readNameField(fb);
        return text.glyphs.size() == glyphs && text.caret == caret;
    });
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
        ASSERT_TRUE(runUntil([&] { return test::isDialogGrey(test::pixelAt(*fb, 400, 300)); }));

        // Focus the user-name field with a click, as in any session: an empty field with the caret.
        for (uint8_t mask : {0, 1, 0})
            controller.sendPointerInput(makePointerEvent(mask, 538, 311));
        ASSERT_TRUE(fieldShows(*fb, 0, 0)) << "the field did not take the focus";

        // Typing "abc" through the keyboard's invisible field.
        tap(view->toolbarView()->keyboardButton());
        ASSERT_TRUE(view->isKeyboardVisible());
        QTest::keyClicks(view->typingView()->keyboardView(), "abc");
        ASSERT_TRUE(fieldShows(*fb, 3, 3)) << "typing did not reach the field";
        const test::FieldText abc = test::readNameField(*fb);

        // The panel: Left, Back (Backspace) and Right leave "ac" with the caret at the end; each
        // key shows before the next goes.
        tap(view->toolbarView()->remoteButton());
        ASSERT_TRUE(view->remoteView()->isVisible());
        view->remoteView()->showPage(0);
        const auto& keys = view->remoteHandler()->buttons();
        const auto press = [&](const char* alias, std::size_t glyphs, int caret) {
            for (std::size_t i = 0; i < keys.size(); ++i)
                if (keys[i].page == 0 && keys[i].keyAlias == alias) {
                    QTest::mouseClick(view->remoteView()->keyButton(static_cast<int>(i)),
                                      Qt::LeftButton);
                    EXPECT_TRUE(fieldShows(*fb, glyphs, caret)) << "after " << alias;
                    return;
                }
            ADD_FAILURE() << "no key " << alias;
        };
        press("Left", 3, 2);
        press("Back", 2, 1);
        press("Right", 2, 2);
        const test::FieldText edited = test::readNameField(*fb);
        EXPECT_EQ(edited.glyphs, (std::vector<Bytes>{abc.glyphs.at(0), abc.glyphs.at(2)}))
            << "the b was not the letter removed";

        // The same text made another way: from "ac", two Backspaces (the first is held back,
        // as the keyboard just came up, and goes with the second) and "ac" typed again.
        tap(view->toolbarView()->keyboardButton());
        ASSERT_TRUE(view->isKeyboardVisible());
        QPlainTextEdit* field = view->typingView()->keyboardView();
        QTest::keyClick(field, Qt::Key_Backspace);
        QTest::keyClick(field, Qt::Key_Backspace);
        EXPECT_TRUE(fieldShows(*fb, 0, 0));
        QTest::keyClicks(field, "ac");
        EXPECT_TRUE(fieldShows(*fb, 2, 2));
        EXPECT_EQ(edited, test::readNameField(*fb)) << "the panel's keys did not edit as expected";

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
