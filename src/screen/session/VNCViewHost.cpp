/*
 * Puts each session's VNCView into the application's window as the current page of its
 * QStackedLayout, or shows it as a 1024×768 window of its own when there is no window or the
 * window is laid out otherwise. When the view takes the window's place, m_stage keeps the page,
 * focus, state, size and title that it covered. hideSessionView undoes this in order: it clears
 * the scroll pointer under the lock, stops input, restores the window from m_stage, then schedules
 * the view's deletion. Most other calls forward to the view when there is one. queueChangedRect
 * and setQuitting reach the scroll view only under m_scrollLock, and connectionErrorWithText is
 * queued to the host's thread.
 */
#include "screen/session/VNCViewHost.h"

#include <QStackedLayout>
#include <QWidget>

#include "screen/session/ScrollView.h"
#include "screen/session/VNCView.h"

namespace pellam {

namespace {
// Given to the view only when it becomes a window of its own.
constexpr QSize kWindowSize(1024, 768);
constexpr char kProgramName[] = "Pellam";

// The window's title names the computer while its session is shown, before the title the window
// had (the program's name when it had none).
QString sessionTitle(const SessionFacts& facts, const QString& windowTitle) {
    const QString program = windowTitle.isEmpty() ? QString::fromLatin1(kProgramName) : windowTitle;
    const QString name = QString::fromStdString(facts.name);
    // For example, a computer named "Office" in a window with no title gives "Office - Pellam". An
    // empty name gives the program part alone.
    return name.isEmpty() ? program : name + QStringLiteral(" - ") + program;
}
}  // namespace

VNCViewHost::VNCViewHost(WindowLookup window, QObject* parent)
    : QObject(parent), m_window(std::move(window)) {}

VNCViewHost::~VNCViewHost() {
    // Any session still shown is taken down here, so the window gets its content back before the
    // host is gone.
    hideSessionView();
}

void VNCViewHost::showSessionView(const SessionFacts& facts, SessionScreenEvents* events) {
    // A new session replaces the old one's view first, so that the new stage records the window as
    // it was before any session covered it, not as the previous session left it.
    hideSessionView();
    m_view = new VNCView(events, facts, nullptr);
    // This title is seen only when the view is a window of its own.
    m_view->setWindowTitle(sessionTitle(facts, {}));
    m_view->setSettingsViews(m_settingsViews);
    // The lookup runs on each show, because the window may be made after the host.
    QWidget* window = m_window ? m_window() : nullptr;
    // The window's title is set only after takeThePlaceOfTheWindowContent, which fills
    // m_stage.title with the title to restore later.
    if (window && takeThePlaceOfTheWindowContent(window))
        window->setWindowTitle(sessionTitle(facts, m_stage.title));
    else
        m_view->resize(kWindowSize);
    m_view->initView();
    m_view->show();
    m_view->setFocus();
}

bool VNCViewHost::takeThePlaceOfTheWindowContent(QWidget* window) {
    // A window with no layout gets a fresh margin-less stack. A window with another kind of layout
    // is left alone, and the view becomes a window of its own.
    auto* pages = qobject_cast<QStackedLayout*>(window->layout());
    if (!pages && window->layout())
        return false;  // content laid out otherwise: nothing to take the place of
    if (!pages) {
        pages = new QStackedLayout(window);
        pages->setContentsMargins(0, 0, 0, 0);
    }
    // The page and focus are recorded before the view is added, because setCurrentWidget would
    // make them the view's. Because the fields are QPointers, they turn null if those widgets are
    // deleted meanwhile, and giveTheWindowBack checks for that.
    m_stage = {.window = window,
               .covered = pages->currentWidget(),
               .focused = window->focusWidget(),
               .state = window->windowState(),
               .size = window->size(),
               .title = window->windowTitle()};
    pages->addWidget(m_view);
    pages->setCurrentWidget(m_view);
    return true;
}

void VNCViewHost::giveTheWindowBack() {
    // m_stage is emptied before anything is restored, so a later call finds no window and returns
    // at once.
    const Stage stage = std::exchange(m_stage, {});
    if (!stage.window)
        return;
    auto* pages = qobject_cast<QStackedLayout*>(stage.window->layout());
    pages->removeWidget(m_view);
    if (stage.covered) {
        pages->setCurrentWidget(stage.covered);
        // The focus goes back where it was (the computer that was opened), if that is still there.
        if (stage.focused && stage.covered->isAncestorOf(stage.focused))
            stage.focused->setFocus();
        else
            stage.covered->setFocus();
    }
    // The session may have made the window full screen or turned it; the lists get it back as
    // they left it.
    if (stage.window->windowState() != stage.state)
        stage.window->setWindowState(stage.state);
    // The saved size is applied only to a normal window. For example, lists that were maximized
    // keep the geometry that maximizing gives them.
    if (!(stage.state & (Qt::WindowFullScreen | Qt::WindowMaximized)))
        stage.window->resize(stage.size);
    stage.window->setWindowTitle(stage.title);
}

void VNCViewHost::hideSessionView() {
    {
        std::lock_guard guard(m_scrollLock);
        // The pointer is cleared even when there is no view, so the connect thread loses the
        // scroll view before anything else is torn down.
        m_scrollView = nullptr;
    }
    if (!m_view)
        return;
    if (ScrollView* scroll = m_view->scrollView())
        scroll->setQuitting(true);
    m_view->stopInput();
    // The window is restored while m_view still points at the view, because removeWidget is given
    // that pointer.
    giveTheWindowBack();
    m_view->hide();
    // Later, not now: this often runs inside the answer of one of the view's own alerts.
    m_view->deleteLater();
    // From here on the forwarding calls do nothing until the next showSessionView.
    m_view = nullptr;
}

void VNCViewHost::createScrollView(const FrameBuffer& frameBuffer) {
    if (!m_view)
        return;
    // The scroll view is made outside the lock and only published under it.
    ScrollView* view = m_view->createScrollView(frameBuffer);
    std::lock_guard guard(m_scrollLock);
    m_scrollView = view;
}

// The server's integer rectangle is turned into floats for the scroll view.
void VNCViewHost::queueChangedRect(const _rfbRectangle& rect) {
    std::lock_guard guard(m_scrollLock);
    if (m_scrollView)
        m_scrollView->updateScreenViewsWithRect(
            {static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.w),
             static_cast<float>(rect.h)});
}

void VNCViewHost::setQuitting(bool quitting) {
    std::lock_guard guard(m_scrollLock);
    if (m_scrollView)
        m_scrollView->setQuitting(quitting);
}

void VNCViewHost::showView() {
    if (!m_view)
        return;
    // m_pictureShown runs after the view's own showView, once per call.
    m_view->showView();
    if (m_pictureShown)
        m_pictureShown();
}

void VNCViewHost::redrawBackground() {
    if (m_view && m_view->scrollView())
        m_view->scrollView()->update();
}

void VNCViewHost::handleUpdatedServerInfo(const SessionFacts& facts) {
    if (m_view)
        m_view->handleUpdatedServerInfo(facts);
}

void VNCViewHost::connectionStateUpdated(int state) {
    if (m_view)
        m_view->connectionStateUpdated(state);
}

void VNCViewHost::advanceConnectionState() {
    // Called with no state, unlike connectionStateUpdated(int).
    if (m_view)
        m_view->connectionStateUpdated();
}

void VNCViewHost::connectionErrorWithTitle(const std::string& title, const std::string& text) {
    if (m_view)
        m_view->connectionErrorWithTitle(title, text);
}

void VNCViewHost::connectionErrorWithText(const std::string& text) {
    // Any thread: the alert is raised on the main thread, without waiting.
    QMetaObject::invokeMethod(
        this,
        [this, text] {
            // m_view is checked when the queued call runs, because the session may have been
            // hidden since it was queued.
            if (m_view)
                m_view->connectionErrorWithText(text);
        },
        Qt::QueuedConnection);
}

void VNCViewHost::connectionErrorIncorrectPassword() {
    if (m_view)
        m_view->connectionErrorIncorrectPassword();
}

void VNCViewHost::connectionWarningKeyChanged() {
    if (m_view)
        m_view->connectionWarningKeyChanged();
}

void VNCViewHost::connectionWarningSSHKeyChanged(const std::string& printableFingerprint,
                                                 bool hadSavedFingerprint) {
    if (m_view)
        m_view->connectionWarningSSHKeyChanged(printableFingerprint, hadSavedFingerprint);
}

}  // namespace pellam
