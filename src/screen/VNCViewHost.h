// The session screen as the session controller sees it (SessionScreens): makes the VNCView for
// each session inside the given container (or as its own window), forwards the controller's calls
// to it, and takes the two calls that may come from other threads safely to the main thread.
#pragma once

#include <mutex>

#include <QObject>
#include <QPointer>

#include "core/SessionScreens.h"
#include "screen/VNCView.h"

class QWidget;

namespace pellam {

class ScrollView;
class SessionSettingsViews;

class VNCViewHost : public QObject, public SessionScreens {
    Q_OBJECT

public:
    // container may be null: the session view is then a window of its own.
    explicit VNCViewHost(QWidget* container, QObject* parent = nullptr);
    ~VNCViewHost() override;

    VNCView* vncView() const { return m_view; }
    // What the options button of each session's toolbar shows; the application shell gives it.
    void setSettingsViews(SessionSettingsViews* views) { m_settingsViews = views; }

    void showSessionView(const SessionFacts& facts, SessionScreenEvents* events) override;
    void hideSessionView() override;
    void createScrollView(const FrameBuffer& frameBuffer) override;
    void queueChangedRect(const _rfbRectangle& rect) override;
    void setQuitting(bool quitting) override;
    void showView() override;
    void redrawBackground() override;
    void handleUpdatedServerInfo(const SessionFacts& facts) override;
    void connectionStateUpdated(int state) override;
    void advanceConnectionState() override;
    void connectionErrorWithTitle(const std::string& title, const std::string& text) override;
    void connectionErrorWithText(const std::string& text) override;
    void connectionErrorIncorrectPassword() override;
    void connectionWarningKeyChanged() override;
    void connectionWarningSSHKeyChanged(const std::string& printableFingerprint,
                                        bool hadSavedFingerprint) override;

private:
    QPointer<QWidget> m_container;
    QPointer<VNCView> m_view;
    SessionSettingsViews* m_settingsViews = nullptr;
    // The connect thread reaches the scroll view only under this lock, so it never sees one that
    // the main thread is taking away.
    std::mutex m_scrollLock;
    ScrollView* m_scrollView = nullptr;
};

}  // namespace pellam
