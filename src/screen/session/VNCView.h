// The session screen's root view: the splash and the progress while connecting, the remote screen
// once the handshake is done (faded in at the first picture), the session's alerts with their
// answers, and the full-screen toggle that hides the toolbar (the phone's status-bar toggle).
// It owns the session's input: the keyboard handler with its typing side, the toolbar with the
// sticky modifiers and the remote-control panel, and joins them to the screen's gestures.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QPointer>
#include <QWidget>

#include "core/session/SessionRotation.h"
#include "core/session/SessionScreens.h"
#include "platform/widgets/Alert.h"
#include "screen/controls/RemotePanelView.h"
#include "screen/controls/ToolbarActions.h"
#include "screen/controls/ToolbarView.h"
#include "screen/controls/TypingView.h"
#include "screen/gestures/SessionControls.h"
#include "screen/input/DeadlineQueue.h"
#include "screen/session/ProgressModel.h"
#include "screen/session/ProgressSheet.h"
#include "screen/session/ScrollView.h"
#include "screen/session/SessionInputSink.h"
#include "screen/session/SplashView.h"

namespace pellam {

class DeadlineRunner;
class FrameBuffer;
class KeyboardHandler;
class RemoteHandler;
class SessionSettingsViews;
class ToolbarHandler;
class TypingModel;

class VNCView : public QWidget, public SessionControls, public ToolbarActions {
    Q_OBJECT

public:
    static constexpr int kRevealMs = 750;

    VNCView(SessionScreenEvents* cc, const SessionFacts& facts, QWidget* parent);
    ~VNCView() override;

    SessionScreenEvents* cc() const { return m_cc; }
    const SessionFacts& facts() const { return m_facts; }

    // The input handlers and the toolbar, the splash (turning), the progress sheet with the
    // computer's name and "Cancel", and a fresh session's alert memory.
    void initView();
    // Where the options button finds the computer's settings; none: the button stays off.
    void setSettingsViews(SessionSettingsViews* views) { m_settingsViews = views; }
    // The session is ending: no key repeats any more.
    void stopInput();
    SplashView* flindarImageView() const { return m_splash; }

    // Builds the remote screen, hidden, under the splash, and lays it out. A second call (a new
    // frame buffer after a reactivation) replaces the screen at once, revealed if the old one was.
    ScrollView* createScrollView(const FrameBuffer& frameBuffer);
    ScrollView* scrollView() const { return m_scrollView; }
    // Fades the screen in and the splash out; the controller hears revealFinished() at the end.
    void showView();
    void handleUpdatedServerInfo(const SessionFacts& facts);

    // The session turns with the window's aspect where the rules allow it at that moment; at the
    // end of the reveal a locked record (or a landscape touch panel) turns the window itself.
    bool shouldAutorotateToInterfaceOrientation(int orientation) const;
    int interfaceOrientation() const { return m_rotation.orientation(); }
    void restoreRotationAndFullScreen();

    void connectionStateUpdated(int state);
    void connectionStateUpdated() { connectionStateUpdated(m_progress.state() + 1); }
    const ProgressModel& progress() const { return m_progress; }
    void showDisconnectSheet();
    void cancelDisconnectSheet();
    bool isDisconnectSheetShown() const { return m_sheet != nullptr; }
    QString disconnectSheetText() const;

    void connectionErrorWithTitle(const std::string& title, const std::string& text);
    void connectionErrorWithText(const std::string& text);
    void connectionErrorIncorrectPassword();
    void connectionWarningKeyChanged();
    void connectionWarningSSHKeyChanged(const std::string& printableFingerprint,
                                        bool hadSavedFingerprint);
    // The alert on screen, if any (for tests and for the window's close).
    platform::Alert* currentAlert() const { return m_alert; }

    // Full screen without the toolbar when hidden; a window with the toolbar when shown.
    void setStatusBarHidden(bool hidden) override;
    bool isStatusBarHidden() const override { return !m_isShowingStatusBar; }
    void toggleStatusBar();
    bool isShowingStatusBar() const { return m_isShowingStatusBar; }
    // The toolbar across the top of the session view; the screen gets the area below it.
    void setToolbar(QWidget* toolbar);
    QRect mainBounds() const;

    KeyboardHandler* keyboardHandler() const { return m_keyboardHandler.get(); }
    ToolbarHandler* toolbarHandler() const { return m_toolbarHandler.get(); }
    RemoteHandler* remoteHandler() const { return m_remoteHandler.get(); }
    ToolbarView* toolbarView() const { return m_toolbarView; }
    TypingView* typingView() const { return m_typingView; }
    RemotePanelView* remoteView() const { return m_remoteView; }
    QWidget* settingsView() const { return m_settingsView; }

    // SessionControls and ToolbarActions
    bool isKeyboardVisible() const override;
    void setKeyboardHidden(bool hidden) override;
    void clearDisplayedText() override;
    void closeSession() override;
    void showSettings() override;
    void hideSettings() override;
    bool controlsEnabled() const override { return m_facts.controlsEnabled; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Shows spec with tag; answer hears whether its first button was chosen.
    void showAlert(int tag, platform::AlertSpec spec, std::function<void(bool accepted)> answer);
    void layoutChildren();
    void toggleRemote();
    void keyboardVisibilityChanged(bool visible);
    RotationFacts rotationFacts() const;
    void willRotateToInterfaceOrientation(int orientation);
    void willAnimateRotationToInterfaceOrientation(int orientation);
    void didRotateFromInterfaceOrientation(int orientation);

    SessionScreenEvents* m_cc;
    SessionFacts m_facts;
    ProgressModel m_progress;
    QPointer<ScrollView> m_scrollView;
    QPointer<SplashView> m_splash;
    QPointer<ProgressSheet> m_sheet;
    QPointer<platform::Alert> m_alert;
    QPointer<QWidget> m_toolbar;
    bool m_isShowingStatusBar = true;
    bool m_revealed = false;  // the first picture came with the view on screen
    RotationTracker m_rotation;

    // Input. The handlers outlive every widget that calls them (the destructor takes the widgets
    // first).
    SessionInputSink m_inputSink;
    DeadlineQueue m_timers;  // the modifiers' double taps and the panel's repeat
    DeadlineRunner* m_runner = nullptr;
    std::unique_ptr<KeyboardHandler> m_keyboardHandler;
    std::unique_ptr<RemoteHandler> m_remoteHandler;
    std::unique_ptr<ToolbarHandler> m_toolbarHandler;
    std::unique_ptr<TypingModel> m_typing;
    QPointer<ToolbarView> m_toolbarView;
    QPointer<TypingView> m_typingView;
    QPointer<RemotePanelView> m_remoteView;
    SessionSettingsViews* m_settingsViews = nullptr;
    QPointer<QWidget> m_settingsView;
};

}  // namespace pellam
