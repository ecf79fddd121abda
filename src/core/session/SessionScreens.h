// What the session controller asks of the session screen, and what the screen answers back. The
// controller holds a SessionScreens and implements SessionScreenEvents, so it runs without any
// widget (headless tests give it a recording stand-in); the screen library supplies the real one.
//
// Threads: every call runs on the main thread except queueChangedRect and connectionErrorWithText,
// which any thread may make. Callers on the connect or SSH thread carry the others to the main
// thread themselves (performOnThread), waiting where the session must wait: createScrollView and
// connectionWarningKeyChanged.
#pragma once

#include <string>

#include "core/bytes/RfbTypes.h"

namespace pellam {

class FrameBuffer;

// The settings of the session's record that the screens read.
struct SessionFacts {
    int computerType = 1;  // 0 Mac, 1 Windows, 2 Linux, 3 touch panel, 5 hosted desktop
    int serverType = 0;    // 3: companion computer reachable from outside
    bool sshEnabled = false;
    bool controlsEnabled = true;   // touches and keys go to the remote computer
    bool screenView = true;        // off: the screen is a black touch surface
    bool isTouchScreen = false;    // the pointer goes where the finger is
    bool isQuendel = true;         // trackpad mode: the pointer follows the finger's motion
    bool momentum = true;          // the pointer or the view glides on after a slide
    int lastRemotePage = 0;        // the remote panel opens at this page
    bool supportsMediaKeys = false;
    bool lockRotation = false;     // the session keeps lockRotationOrientation once revealed
    int lockRotationOrientation = 1;
    std::string computerTypeName;  // the friendly name of computerType, for alert texts
    std::string name;              // the computer's name as the lists show it
};

// The screen's answers, on the main thread.
class SessionScreenEvents {
public:
    virtual ~SessionScreenEvents() = default;

    // End the session: an alert's OK, Abort or Reject, a window close, or Cancel on the progress.
    virtual void hideScreenView() = 0;
    // "Save" on the changed-certificate question: pin the new key and let the paused consumer go
    // on.
    virtual void acceptChangedCertificate() = 0;
    // "Accept" on the SSH host-key question: save the fingerprint and go on with the SSH handshake.
    virtual void acceptSSHKey() = 0;
    // "OK" on the wrong-password alert, just before hideScreenView().
    virtual void setIncorrectPassword(bool incorrect) = 0;
    // The screen has been faded in (the splash is gone): enable the toolbar and the rest.
    virtual void revealFinished() = 0;

    virtual bool isConnectingOrConnected() const = 0;
    virtual bool isInvalidServer() const = 0;

    // Input from the screen's touches, keys, toolbar and panels, in the order made.
    virtual void sendPointerInput(_rfbPointerEventMsg msg) = 0;
    virtual void sendKeyInput(_rfbKeyEventMsg msg) = 0;
};

class SessionScreens {
public:
    virtual ~SessionScreens() = default;

    // Builds and shows the session view with its progress and splash; events must outlive it.
    virtual void showSessionView(const SessionFacts& facts, SessionScreenEvents* events) = 0;
    // Takes the session view away; drops the scroll view, so the frame buffer may go after this.
    virtual void hideSessionView() = 0;
    // Makes the scroll view over frameBuffer, which must stay alive until hideSessionView() or
    // the next createScrollView(), which replaces the scroll view (and lets go of the old frame
    // buffer) before it returns.
    virtual void createScrollView(const FrameBuffer& frameBuffer) = 0;
    // Any thread: one rectangle of the frame buffer changed (drawn within 0.1 s).
    virtual void queueChangedRect(const _rfbRectangle& rect) = 0;
    // Stops redraws for good: the session is ending.
    virtual void setQuitting(bool quitting) = 0;
    // The first update has come and the view is on screen: fade the screen in.
    virtual void showView() = 0;
    // After the fade: draw the background of the screen.
    virtual void redrawBackground() = 0;
    // The record changed in the session's options screen.
    virtual void handleUpdatedServerInfo(const SessionFacts& facts) = 0;

    // Progress: 0 "Checking connectivity..." to 4 "Connected!"; advance moves one step.
    virtual void connectionStateUpdated(int state) = 0;
    virtual void advanceConnectionState() = 0;

    // The fatal alert; its button ends the session. Shown once per session; the text is shown as
    // given (never read as a format).
    virtual void connectionErrorWithTitle(const std::string& title, const std::string& text) = 0;
    // Any thread: the same alert titled "Connection error".
    virtual void connectionErrorWithText(const std::string& text) = 0;
    virtual void connectionErrorIncorrectPassword() = 0;
    // The server's certificate changed: asks whether to save it (acceptChangedCertificate) or
    // abort; closing or escaping the question aborts.
    virtual void connectionWarningKeyChanged() = 0;
    // The SSH host key: first sight (hadSavedFingerprint false) or a change; Reject is the safe
    // answer and the one a close or Escape gives.
    virtual void connectionWarningSSHKeyChanged(const std::string& printableFingerprint,
                                                bool hadSavedFingerprint) = 0;
};

// The settings screens the controller reopens after a session that failed on credentials or on
// the address; the application shell implements it.
enum class SettingsScreen {
    Credentials,  // the desktop password (and the hosted desktop's SSH credentials)
    Encryption,   // the SSH settings
    Address,
};

class SettingsScreens {
public:
    virtual ~SettingsScreens() = default;
    virtual void showServerSettingsView(SettingsScreen screen) = 0;
};

}  // namespace pellam
