// The session screen's root view: the splash and the progress while connecting, the remote screen
// once the handshake is done (faded in at the first picture), the session's alerts with their
// answers, and the full-screen toggle that hides the toolbar (the phone's status-bar toggle).
#pragma once

#include <functional>
#include <string>

#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/SessionScreens.h"
#include "screen/ProgressModel.h"
#include "screen/ProgressSheet.h"
#include "screen/ScrollView.h"
#include "screen/SplashView.h"

namespace pellam {

class FrameBuffer;

class VNCView : public QWidget {
    Q_OBJECT

public:
    static constexpr int kSheetDelayMs = 3000;
    static constexpr int kRevealMs = 750;

    VNCView(SessionScreenEvents* cc, const SessionFacts& facts, QWidget* parent);
    ~VNCView() override;

    SessionScreenEvents* cc() const { return m_cc; }
    const SessionFacts& facts() const { return m_facts; }

    // The splash (turning) and a fresh session's alert memory.
    void initView();
    SplashView* flindarImageView() const { return m_splash; }

    // Builds the remote screen, hidden, under the splash, and lays it out.
    ScrollView* createScrollView(const FrameBuffer& frameBuffer);
    ScrollView* scrollView() const { return m_scrollView; }
    // Fades the screen in and the splash out; the controller hears revealFinished() at the end.
    void showView();
    void handleUpdatedServerInfo(const SessionFacts& facts);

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
    QMessageBox* currentAlert() const { return m_alert; }

    // Full screen without the toolbar when hidden; a window with the toolbar when shown.
    void setStatusBarHidden(bool hidden);
    void toggleStatusBar();
    bool isShowingStatusBar() const { return m_isShowingStatusBar; }
    // The toolbar across the top of the session view; the screen gets the area below it.
    void setToolbar(QWidget* toolbar);
    QRect mainBounds() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class AlertKind { Notice, Question };
    void showAlert(const std::string& title, const std::string& text, AlertKind kind,
                   const QString& acceptTitle, const QString& rejectTitle,
                   std::function<void(bool accepted)> answer);
    void layoutChildren();

    SessionScreenEvents* m_cc;
    SessionFacts m_facts;
    ProgressModel m_progress;
    QPointer<ScrollView> m_scrollView;
    QPointer<SplashView> m_splash;
    QPointer<ProgressSheet> m_sheet;
    QPointer<QMessageBox> m_alert;
    QPointer<QWidget> m_toolbar;
    QTimer m_sheetTimer;
    bool m_isShowingStatusBar = true;
};

}  // namespace pellam
