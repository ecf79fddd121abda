/*
 * Owns one VNCView at a time for the session controller. showSessionView tears down any earlier
 * view and builds a new one. It goes in the container, under a margin-free vertical layout added
 * if needed, or becomes its own 1024 by 768 window. Other calls are forwarded, or ignored when no
 * view exists. A mutex-guarded copy of the scroll-view pointer lets queueChangedRect and
 * setQuitting reach the scroll view from another thread. connectionErrorWithText is queued onto
 * the main thread.
 */
#include "screen/VNCViewHost.h"

#include <QVBoxLayout>
#include <QWidget>

#include "screen/ScrollView.h"
#include "screen/VNCView.h"

namespace pellam {

namespace {
constexpr QSize kWindowSize(1024, 768);
}  // namespace

VNCViewHost::VNCViewHost(QWidget* container, QObject* parent)
    : QObject(parent), m_container(container) {}

VNCViewHost::~VNCViewHost() {
    // Tears down any view still shown before the host goes.
    hideSessionView();
}

void VNCViewHost::showSessionView(const SessionFacts& facts, SessionScreenEvents* events) {
    // Any earlier session view goes first, so at most one exists.
    hideSessionView();
    m_view = new VNCView(events, facts, m_container);
    m_view->setWindowTitle(QStringLiteral("Pellam"));
    m_view->setSettingsViews(m_settingsViews);
    if (m_container) {
        if (!m_container->layout()) {
            auto* layout = new QVBoxLayout(m_container);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        m_container->layout()->addWidget(m_view);
    } else {
        m_view->resize(kWindowSize);
    }
    m_view->initView();
    m_view->show();
}

void VNCViewHost::hideSessionView() {
    {
        // The locked pointer is cleared before the view is marked quitting and deleted, so other
        // threads stop reaching it first.
        std::lock_guard guard(m_scrollLock);
        m_scrollView = nullptr;
    }
    if (!m_view)
        return;
    if (ScrollView* scroll = m_view->scrollView())
        scroll->setQuitting(true);
    m_view->stopInput();
    m_view->hide();
    // Later, not now: this often runs inside the answer of one of the view's own alerts.
    m_view->deleteLater();
    m_view = nullptr;
}

void VNCViewHost::createScrollView(const FrameBuffer& frameBuffer) {
    if (!m_view)
        return;
    ScrollView* view = m_view->createScrollView(frameBuffer);
    // The lock only guards publishing the pointer; the view is built without it.
    std::lock_guard guard(m_scrollLock);
    m_scrollView = view;
}

void VNCViewHost::queueChangedRect(const _rfbRectangle& rect) {
    std::lock_guard guard(m_scrollLock);
    // The rectangle's integer fields become floats; nothing happens once hideSessionView has
    // cleared the pointer.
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
    if (m_view)
        m_view->showView();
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
            // Checked when the queued call runs, since the view may be gone by then.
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
