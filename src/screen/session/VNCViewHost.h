// The session screen as the session controller sees it (SessionScreens): makes the VNCView for
// each session in the application's window, in the place of what the window showed (the server
// lists), with the computer's name in the window's title, and gives the window back as it was
// when the session ends; forwards the controller's
// calls to the view, and takes the two calls that may come from other threads safely to the main
// thread.
#pragma once

#include <functional>
#include <mutex>

#include <QObject>
#include <QPointer>
#include <QString>

#include "core/session/SessionScreens.h"
#include "screen/session/VNCView.h"

class QWidget;

namespace pellam {

class ScrollView;
class SessionSettingsViews;

class VNCViewHost : public QObject, public SessionScreens {
    Q_OBJECT

public:
    // Finds the application's window when a session starts (the window is made at launch, after
    // the host). Its content is a QStackedLayout, or none yet (the host then makes one). With no
    // lookup, no window yet or a window laid out otherwise, the session view is a window of its
    // own.
    using WindowLookup = std::function<QWidget*()>;

    explicit VNCViewHost(WindowLookup window, QObject* parent = nullptr);
    ~VNCViewHost() override;

    VNCView* vncView() const { return m_view; }
    // What the options button of each session's toolbar shows; the application shell gives it.
    void setSettingsViews(SessionSettingsViews* views) { m_settingsViews = views; }
    // Called each time a session's first picture starts to show.
    void setPictureShown(std::function<void()> shown) { m_pictureShown = std::move(shown); }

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
    // The window the session view is shown in and what it was before: its page, the widget in it
    // that had the keyboard focus, its state, size and title.
    struct Stage {
        QPointer<QWidget> window;
        QPointer<QWidget> covered;
        QPointer<QWidget> focused;
        Qt::WindowStates state;
        QSize size;
        QString title;
    };

    bool takeThePlaceOfTheWindowContent(QWidget* window);
    void giveTheWindowBack();

    WindowLookup m_window;
    Stage m_stage;
    QPointer<VNCView> m_view;
    SessionSettingsViews* m_settingsViews = nullptr;
    std::function<void()> m_pictureShown;
    // The connect thread reaches the scroll view only under this lock, so it never sees one that
    // the main thread is taking away.
    std::mutex m_scrollLock;
    ScrollView* m_scrollView = nullptr;
};

}  // namespace pellam
