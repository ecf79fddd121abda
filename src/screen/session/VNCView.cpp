/*
 * Runs the session screen from the connection attempt to closing. initView builds the input
 * handlers once, plus the splash and the progress sheet. createScrollView places the remote
 * screen, hidden, beneath them. showView fades the screen in; at the end it enables the toolbar,
 * settles rotation and tells the controller. Controller calls report progress, errors and key
 * warnings, each shown as a non-blocking alert whose answer goes back to the controller. Window
 * resizes are checked for turns, and the toolbar's visibility follows the full-screen toggle.
 */
#include "screen/session/VNCView.h"

#include <QCloseEvent>
#include <QVariantAnimation>

#include "platform/widgets/BackKeys.h"
#include "screen/controls/RemoteHandler.h"
#include "screen/controls/RemotePanelView.h"
#include "screen/controls/ToolbarHandler.h"
#include "screen/controls/ToolbarView.h"
#include "screen/controls/TypingModel.h"
#include "screen/controls/TypingView.h"
#include "screen/input/DeadlineRunner.h"
#include "screen/input/KeyboardHandler.h"
#include "screen/session/ProgressSheet.h"
#include "screen/session/ScrollView.h"
#include "screen/session/SessionAlerts.h"
#include "screen/session/SessionSettingsViews.h"
#include "screen/session/SplashView.h"

namespace pellam {

namespace {

QString toQString(const std::string& text) {
    // The conversion passes an explicit length, so embedded null bytes are kept and no terminator
    // is needed.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The alerts' tags.
constexpr int kFatalErrorTag = 400;
// Each alert kind has its own tag, which showAlert writes into the spec.
constexpr int kSSHKeyTag = 401;
constexpr int kIncorrectPasswordTag = 402;
constexpr int kCertificateTag = 403;

platform::AlertSpec notice(const AlertText& text) {
    return platform::AlertSpec::notice(toQString(text.title), toQString(text.text));
}

// A question's safe answer (Reject, Abort) is both its default and its cancel button, so Enter,
// Escape or closing the alert never accepts anything.
platform::AlertSpec question(const AlertText& text, const char* accept, const char* reject) {
    platform::AlertSpec spec = notice(text);
    spec.buttonTitles = {QString::fromLatin1(accept), QString::fromLatin1(reject)};
    spec.cancelButtonIndex = 1;
    spec.defaultButtonIndex = 1;
    return spec;
}

// A desktop window turns at once.
constexpr double kRotationDuration = 0;

}  // namespace

VNCView::VNCView(SessionScreenEvents* cc, const SessionFacts& facts, QWidget* parent)
    : QWidget(parent), m_cc(cc), m_facts(facts), m_inputSink(*cc, m_facts) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    // The progress starts at state 0, and the parameterless connectionStateUpdated advances from
    // there one step at a time.
    m_progress.setState(0);
}

VNCView::~VNCView() {
    // The widgets that call the handlers go first; the handlers are members and go after.
    stopInput();
    // Members are destroyed before the QWidget base deletes its children. Without these deletes,
    // the handlers would be gone while these widgets still referred to them. A QPointer to a
    // widget that is already gone yields null, and deleting null does nothing.
    delete m_scrollView.data();
    delete m_remoteView.data();
    delete m_toolbarView.data();
    delete m_typingView.data();
}

void VNCView::initView() {
    m_progress.startSession();
    // The handlers and the toolbar are built only once. A later initView keeps them and only
    // restarts the progress, the splash and the sheet.
    if (!m_keyboardHandler) {
        m_runner = new DeadlineRunner(m_timers, this);
        m_keyboardHandler = std::make_unique<KeyboardHandler>(m_inputSink);
        m_remoteHandler = std::make_unique<RemoteHandler>(
            *m_keyboardHandler, m_timers, m_facts.computerType, m_facts.supportsMediaKeys);
        m_toolbarHandler = std::make_unique<ToolbarHandler>(*m_keyboardHandler, m_timers, *this,
                                                            m_facts.computerType);
        // The keyboard handler and the toolbar handler refer to each other, so the link back is
        // set once both exist.
        m_keyboardHandler->assignToolbar(m_toolbarHandler.get());
        m_typing = std::make_unique<TypingModel>(*m_keyboardHandler, m_toolbarHandler.get());

        m_remoteView = new RemotePanelView(*m_remoteHandler, *m_runner, this);
        m_typingView = new TypingView(*m_typing, this);
        connect(m_typingView, &TypingView::keyboardVisibilityChanged, this,
                &VNCView::keyboardVisibilityChanged);
        // The screen keeps what it shows above the toolbar and the keyboard, as they come, go
        // and change size.
        connect(m_typingView, &TypingView::keyboardStripChanged, this, [this](int height) {
            if (m_scrollView)
                m_scrollView->setKeyboardHeight(height);
        });
        m_toolbarView = new ToolbarView(*m_toolbarHandler, *m_runner, m_facts.computerType, this);
        // The QPointer check covers a toolbar view that has already been destroyed, such as during
        // the destructor.
        m_toolbarHandler->setChangedHandler([this] {
            if (m_toolbarView)
                m_toolbarView->refresh();
        });
        connect(m_toolbarView, &ToolbarView::remoteButtonPressed, this, &VNCView::toggleRemote);
        connect(m_toolbarView, &ToolbarView::keyboardButtonPressed, this,
                [this] { m_typingView->toggleKeyboard(); });
        // setToolbar reparents the toolbar and shows it only while the status bar is showing.
        setToolbar(m_toolbarView);
    }
    m_splash = new SplashView(this);
    m_splash->show();
    m_splash->startTurning();
    layoutChildren();
    // The sheet names the computer and offers Cancel from the first moment of the attempt.
    showDisconnectSheet();
}

ScrollView* VNCView::createScrollView(const FrameBuffer& frameBuffer) {
    // A reactivation with another depth or desktop size brings a new frame buffer: the scroll
    // view over the old one goes at once, and the new one is shown as the old one was.
    delete m_scrollView.data();
    m_scrollView = new ScrollView(frameBuffer, m_facts, this);
    // Opacity follows m_revealed: 0 before the first reveal, so showView's fade can raise it, and
    // 1 when an already revealed screen is replaced.
    m_scrollView->setOpacity(m_revealed ? 1 : 0);
    m_scrollView->setGeometry(mainBounds());
    m_scrollView->lower();  // under the splash and the sheet
    m_scrollView->show();
    m_scrollView->viewWillAppear();
    if (m_keyboardHandler) {
        // Gestures are wired only after initView has built the handlers; a scroll view created
        // earlier gets no input attached here.
        m_scrollView->attachInput(m_inputSink, *m_keyboardHandler, *m_toolbarHandler, *this);
        m_typingView->setKeyTarget(m_scrollView);
        // The screen starts with the strip's current height, because keyboardStripChanged reports
        // only later changes.
        m_scrollView->setKeyboardHeight(m_typingView->keyboardStripHeight());
    }
    if (m_revealed)
        m_scrollView->setFocus();
    return m_scrollView;
}

void VNCView::showView() {
    // With no screen there is nothing to reveal, so the splash keeps turning and m_revealed stays
    // false.
    if (!m_scrollView)
        return;
    m_scrollView->setFocus();
    if (m_remoteHandler) {
        // The remote panel reopens at the page the record remembers.
        m_remoteHandler->openAtPage(m_facts.lastRemotePage);
        m_remoteView->showPage(m_remoteHandler->currentRemotePage());
    }
    if (m_splash)
        m_splash->stopTurning();
    // m_revealed is set before the fade, so rotationFacts, and any later createScrollView, already
    // treat the screen as revealed.
    m_revealed = true;
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kRevealMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // Both widgets move with the same t. At t = 0.4 the splash is at 3.8 times its size and
        // 0.6 opacity, while the screen is 0.4 opaque.
        const double t = v.toDouble();
        if (m_splash)
            m_splash->setRevealProgress(t);
        if (m_scrollView)
            m_scrollView->setOpacity(t);
    });
    connect(fade, &QVariantAnimation::finished, this, [this] {
        if (m_splash)
            m_splash->deleteLater();
        m_splash = nullptr;
        if (m_scrollView)
            m_scrollView->setOpacity(1.0);
        if (m_toolbarHandler)
            m_toolbarHandler->initializeEnabledToolbarItems(m_facts.controlsEnabled,
                                                            m_settingsViews != nullptr);
        restoreRotationAndFullScreen();
        // The controller hears revealFinished last, after the toolbar and the window's rotation
        // are settled.
        m_cc->revealFinished();
    });
    // Each showView call starts its own fade, which frees itself once stopped.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VNCView::handleUpdatedServerInfo(const SessionFacts& facts) {
    m_facts = facts;
    if (m_scrollView)
        m_scrollView->handleUpdatedServerInfo(facts);
}

RotationFacts VNCView::rotationFacts() const {
    RotationFacts facts;
    // Both rotation rules treat the reveal itself as the first update and as the view's
    // appearance.
    facts.didGetFirstUpdate = m_revealed;
    facts.didViewAppear = m_revealed;
    facts.quitting = m_scrollView && m_scrollView->quitting();
    facts.lockRotation = m_facts.lockRotation;
    facts.lockRotationOrientation = m_facts.lockRotationOrientation;
    facts.remotePanelVisible = m_remoteHandler && m_remoteHandler->visible();
    facts.computerType = m_facts.computerType;
    if (m_scrollView) {
        const SizeF size = m_scrollView->frameBufferSize();
        // Sizes are truncated toward zero, so 1279.9 gives 1279. With no screen they keep the
        // defaults of RotationFacts.
        facts.frameBufferWidth = static_cast<int>(size.width);
        facts.frameBufferHeight = static_cast<int>(size.height);
    }
    return facts;
}

bool VNCView::shouldAutorotateToInterfaceOrientation(int orientation) const {
    return SessionRotation::shouldAutorotateToInterfaceOrientation(orientation, rotationFacts());
}

void VNCView::restoreRotationAndFullScreen() {
    // An empty result from orientationAtReveal leaves the window's size alone.
    if (const auto orientation = SessionRotation::orientationAtReveal(rotationFacts())) {
        QWidget* top = window();
        // A full-screen or maximised window keeps the screen's shape.
        if (!top->isFullScreen() && !top->isMaximized()) {
            const WindowSize turned =
                SessionRotation::sizeForOrientation({top->width(), top->height()}, *orientation);
            top->resize(turned.width, turned.height);
        }
    }
    // Turns are allowed from now on: the session takes the window's present aspect.
    const auto turn = m_rotation.windowResized({width(), height()}, rotationFacts());
    if (!turn)
        return;
    willRotateToInterfaceOrientation(turn->to);
    willAnimateRotationToInterfaceOrientation(turn->to);
    didRotateFromInterfaceOrientation(turn->from);
}

void VNCView::willRotateToInterfaceOrientation(int orientation) {
    if (m_scrollView)
        m_scrollView->willRotateToInterfaceOrientation(orientation, kRotationDuration);
}

void VNCView::willAnimateRotationToInterfaceOrientation(int orientation) {
    if (m_scrollView)
        m_scrollView->willAnimateRotationToInterfaceOrientation(orientation, kRotationDuration);
    if (m_toolbarHandler)
        m_toolbarHandler->updateButtonStates();
}

void VNCView::didRotateFromInterfaceOrientation(int) {
    if (m_scrollView)
        m_scrollView->finishedRotating();
}

void VNCView::connectionStateUpdated(int state) {
    // The progress records every state even when no sheet is shown, so a sheet shown later starts
    // with the right text.
    m_progress.setState(state);
    if (!m_sheet)
        return;
    m_sheet->setText(toQString(m_progress.text()));
    // Reaching the connected state removes the sheet. Otherwise the new text may span a different
    // number of lines, so the layout is redone.
    if (m_progress.isConnected())
        cancelDisconnectSheet();
    else
        layoutChildren();  // the sheet is as tall as its text's lines
}

void VNCView::showDisconnectSheet() {
    // A second call while a sheet exists does nothing. The progress model decides whether a sheet
    // is wanted at all, based on whether the controller is connecting or connected.
    if (m_sheet || !m_progress.shouldShowSheet(m_cc->isConnectingOrConnected()))
        return;
    m_sheet = new ProgressSheet(toQString(m_facts.name), this);
    m_sheet->setText(toQString(m_progress.text()));
    connect(m_sheet, &ProgressSheet::cancelled, this, [this] {
        cancelDisconnectSheet();
        // Cancel both removes the sheet and asks the controller to leave the screen.
        m_cc->hideScreenView();
    });
    layoutChildren();
    m_sheet->show();
    m_sheet->raise();
}

void VNCView::cancelDisconnectSheet() {
    if (m_sheet)
        m_sheet->deleteLater();
    m_sheet = nullptr;
}

QString VNCView::disconnectSheetText() const {
    return m_sheet ? m_sheet->text() : QString();
}

// Alerts never block the caller: the answer arrives later, on the main thread.
void VNCView::showAlert(int tag, platform::AlertSpec spec,
                        std::function<void(bool accepted)> answer) {
    // Any alert replaces the progress sheet, and the progress model is told that an alert was
    // shown.
    cancelDisconnectSheet();
    m_progress.alertShown();
    spec.tag = tag;
    // The answer gets true only for index 0, which is Save or Accept in a question. Any other
    // index, including the cancel index 1, gives false. The notices' callers ignore the value.
    m_alert = platform::Alert::show(
        spec,
        [answer = std::move(answer)](const platform::Alert&, int index) { answer(index == 0); },
        this);
}

void VNCView::connectionErrorWithTitle(const std::string& title, const std::string& text) {
    // When the progress model refuses the error, no alert appears and the screen stays as it is.
    if (!m_progress.takeFatalError())
        return;
    // Before the alert appears, the window leaves full screen and the toolbar comes back.
    setStatusBarHidden(false);
    const std::string shown = sessionalerts::fatalErrorText(text, m_facts, m_cc->isInvalidServer());
    // Whichever button closes the alert, the screen is left.
    showAlert(kFatalErrorTag, notice({title, shown}), [this](bool) { m_cc->hideScreenView(); });
}

void VNCView::connectionErrorWithText(const std::string& text) {
    connectionErrorWithTitle(sessionalerts::kConnectionErrorTitle, text);
}

void VNCView::connectionErrorIncorrectPassword() {
    showAlert(kIncorrectPasswordTag, notice(sessionalerts::incorrectPassword()), [this](bool) {
        // The controller learns that the password failed before the screen is left.
        m_cc->setIncorrectPassword(true);
        m_cc->hideScreenView();
    });
}

void VNCView::connectionWarningKeyChanged() {
    showAlert(kCertificateTag, question(sessionalerts::certificateChanged(), "Save", "Abort"),
              [this](bool accepted) {
                  // Save hands the new certificate to the controller; Abort, Escape or closing the
                  // alert leaves the screen.
                  if (accepted)
                      m_cc->acceptChangedCertificate();
                  else
                      m_cc->hideScreenView();
              });
}

void VNCView::connectionWarningSSHKeyChanged(const std::string& printableFingerprint,
                                             bool hadSavedFingerprint) {
    const AlertText alert =
        sessionalerts::sshKeyQuestion(printableFingerprint, hadSavedFingerprint);
    showAlert(kSSHKeyTag, question(alert, "Accept", "Reject"), [this](bool accepted) {
        // Even Accept ends the session for a hosted-desktop computer, because mayAcceptSSHKey
        // refuses it.
        if (accepted && sessionalerts::mayAcceptSSHKey(m_facts))
            m_cc->acceptSSHKey();
        else
            m_cc->hideScreenView();
    });
}

void VNCView::setStatusBarHidden(bool hidden) {
    // For example, with the toolbar showing and hidden false, false equals !true, so nothing
    // happens. With hidden true the test fails and the toggle runs.
    if (hidden == !m_isShowingStatusBar)
        return;
    toggleStatusBar();
}

void VNCView::toggleStatusBar() {
    QWidget* top = window();
    // A showing toolbar sends the window to full screen, and a hidden one returns it to normal.
    // This happens even while quitting.
    if (m_isShowingStatusBar)
        top->showFullScreen();
    else
        top->showNormal();
    // A quitting screen still gets the window change, but keeps its flag, toolbar and layout as
    // they are.
    if (m_scrollView && m_scrollView->quitting())
        return;
    // The zoom state is saved before the flag flips and the layout resizes the screen area.
    if (m_scrollView)
        m_scrollView->saveZoomState();
    m_isShowingStatusBar = !m_isShowingStatusBar;
    if (m_toolbar)
        m_toolbar->setVisible(m_isShowingStatusBar);
    // The scroll view's resize keeps a fitting zoom fitting the new area.
    layoutChildren();
}

void VNCView::setToolbar(QWidget* toolbar) {
    m_toolbar = toolbar;
    if (toolbar) {
        toolbar->setParent(this);
        toolbar->setVisible(m_isShowingStatusBar);
    }
    layoutChildren();
}

QRect VNCView::mainBounds() const {
    QRect bounds = rect();
    // isVisibleTo(this) judges the toolbar by its own flag, even before this view is shown, so
    // layout also works before the window appears.
    if (m_toolbar && m_toolbar->isVisibleTo(this))
        bounds.setTop(m_toolbar->geometry().bottom() + 1);
    return bounds;
}

void VNCView::layoutChildren() {
    if (m_toolbar && m_toolbar->isVisibleTo(this))
        m_toolbar->setGeometry(0, 0, width(), m_toolbar->sizeHint().height());
    const QRect main = mainBounds();
    if (m_scrollView)
        m_scrollView->setGeometry(main);
    if (m_remoteView)
        m_remoteView->setGeometry(main);
    if (m_settingsView)
        m_settingsView->setGeometry(main);
    if (m_typingView)
        m_typingView->layout(main);
    if (m_toolbarView)
        m_toolbarView->layoutModifierButtons();
    if (m_splash) {
        // The square is 1280 pixels (160 times 8), centred on the main area, so the image at full
        // growth still fits. It may reach past the view's edges.
        const int side = SplashView::kImageSize * 8;  // room for the reveal's growth
        m_splash->setGeometry(
            QRect(0, 0, side, side).translated(main.center() - QPoint(side / 2, side / 2)));
    }
    if (m_sheet) {
        // The sheet spans the full width along the bottom edge, not just the main area, with its
        // height fitted to its text at that width.
        const int h = m_sheet->heightForWidth(width());
        m_sheet->setGeometry(0, height() - h, width(), h);
    }
}

void VNCView::stopInput() {
    if (m_remoteHandler)
        m_remoteHandler->stopRepeating();
}

bool VNCView::isKeyboardVisible() const {
    // This is false before initView and after the typing view is gone.
    return m_typingView && m_typingView->visible();
}

void VNCView::setKeyboardHidden(bool hidden) {
    if (m_typingView)
        m_typingView->setKeyboardHidden(hidden);
}

void VNCView::clearDisplayedText() {
    if (m_typingView)
        m_typingView->clearDisplayedText();
}

void VNCView::closeSession() {
    // Key repeats stop before the controller is asked to leave.
    stopInput();
    m_cc->hideScreenView();
}

void VNCView::showSettings() {
    // Without settings views, or when they produce no widget, the options do nothing.
    if (!m_settingsViews)
        return;
    m_settingsView = m_settingsViews->createAdvancedSettingsView(this);
    if (!m_settingsView)
        return;
    m_settingsView->setGeometry(mainBounds());
    m_settingsView->show();
    m_settingsView->raise();
    // Keys go to the settings now, not to the remote computer; the back keys close them as the
    // options button does.
    platform::installBackKeys(m_settingsView, Qt::WidgetWithChildrenShortcut, [this] {
        // The back keys go through the handler's options toggle, so the options button's state
        // stays in step. They do nothing while the options are closed.
        if (m_toolbarHandler && m_toolbarHandler->isOptionsVisible())
            m_toolbarHandler->toggleOptions();
    });
    // The settings take focus from the scroll view, so keys stop reaching the remote computer.
    m_settingsView->setFocus();
}

void VNCView::hideSettings() {
    // Hidden first: the settings screen writes the record back as it disappears.
    if (m_settingsView) {
        m_settingsView->hide();
        m_settingsView->deleteLater();
    }
    m_settingsView = nullptr;
    // The record, as the settings screen left it, is read back and applied. It reaches the scroll
    // view and, through the shared facts, the input sink.
    if (m_settingsViews)
        handleUpdatedServerInfo(m_settingsViews->currentFacts());
    // Focus returns to the screen, so keys go to the remote computer again.
    if (m_scrollView)
        m_scrollView->setFocus();
}

void VNCView::toggleRemote() {
    // initView must have run first: the handlers and views are used here without checks.
    m_remoteHandler->toggleRemote();
    const bool visible = m_remoteHandler->visible();
    if (visible)
        setKeyboardHidden(true);
    m_remoteView->refresh();
    m_toolbarView->setRemoteHighlighted(visible);
    m_toolbarView->layoutModifierButtons();  // they float above the panel
}

void VNCView::keyboardVisibilityChanged(bool visible) {
    if (visible && m_remoteHandler->visible())
        toggleRemote();
    // The toolbar's keyboard highlight follows the keyboard, whichever way it was shown or hidden.
    m_toolbarView->setKeyboardHighlighted(visible);
}

void VNCView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A change of aspect the rules allow is a turn: its steps run around the new layout.
    const auto turn = m_rotation.windowResized({width(), height()}, rotationFacts());
    if (turn)
        willRotateToInterfaceOrientation(turn->to);
    layoutChildren();
    if (!turn)
        return;
    // The animate and finish steps see the children already at their new sizes.
    willAnimateRotationToInterfaceOrientation(turn->to);
    didRotateFromInterfaceOrientation(turn->from);
}

void VNCView::closeEvent(QCloseEvent* event) {
    // Closing the session window ends the session like the toolbar's close button.
    event->ignore();
    m_cc->hideScreenView();
}

}  // namespace pellam
