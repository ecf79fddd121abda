/*
 * Runs the session screen's root widget from connect to close. It shows a splash while connecting
 * and a progress sheet driven by a ProgressModel and a delay timer. It creates the remote
 * ScrollView hidden and fades it in over the splash. It raises window-modal alerts whose answers
 * go back to the controller, and it toggles full screen with the toolbar. Children are held in
 * QPointers and placed by layoutChildren. The order is initView, createScrollView, then showView,
 * which does nothing until a scroll view exists.
 */
#include "screen/VNCView.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QVariantAnimation>

#include "screen/ProgressSheet.h"
#include "screen/ScrollView.h"
#include "screen/SessionAlerts.h"
#include "screen/SplashView.h"

namespace pellam {

namespace {

QString toQString(const std::string& text) {
    // Passes the byte count, so the whole std::string is read as UTF-8, embedded null bytes
    // included.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

VNCView::VNCView(SessionScreenEvents* cc, const SessionFacts& facts, QWidget* parent)
    : QWidget(parent), m_cc(cc), m_facts(facts) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::black);
    setPalette(p);
    m_progress.setState(0);
    m_sheetTimer.setSingleShot(true);
    m_sheetTimer.setInterval(kSheetDelayMs);
    connect(&m_sheetTimer, &QTimer::timeout, this, &VNCView::showDisconnectSheet);
    // Fires once, 3000 ms after construction; showDisconnectSheet then shows a sheet only if the
    // progress model asks for one.
    m_sheetTimer.start();
}

VNCView::~VNCView() = default;

void VNCView::initView() {
    m_progress.startSession();
    m_splash = new SplashView(this);
    m_splash->show();
    m_splash->startTurning();
    layoutChildren();
}

ScrollView* VNCView::createScrollView(const FrameBuffer& frameBuffer) {
    m_scrollView = new ScrollView(frameBuffer, m_facts, this);
    // Starts fully transparent, so the splash stays what is seen until showView fades the screen
    // in.
    m_scrollView->setOpacity(0);
    m_scrollView->setGeometry(mainBounds());
    m_scrollView->lower();  // under the splash and the sheet
    m_scrollView->show();
    m_scrollView->viewWillAppear();
    return m_scrollView;
}

void VNCView::showView() {
    if (!m_scrollView)
        return;
    m_scrollView->setFocus();
    if (m_splash)
        m_splash->stopTurning();
    // One 750 ms animation drives both the splash's reveal and the screen's opacity from 0 to 1,
    // and it deletes itself when it stops.
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(kRevealMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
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
        // Opacity is pinned to exactly 1 at the end, after the splash is dropped and before the
        // controller hears the reveal is done.
        if (m_scrollView)
            m_scrollView->setOpacity(1.0);
        m_cc->revealFinished();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void VNCView::handleUpdatedServerInfo(const SessionFacts& facts) {
    m_facts = facts;
    if (m_scrollView)
        m_scrollView->handleUpdatedServerInfo(facts);
}

void VNCView::connectionStateUpdated(int state) {
    m_progress.setState(state);
    // The model takes every state, but the sheet text is refreshed only while a sheet is shown;
    // reaching connected removes the sheet.
    if (!m_sheet)
        return;
    m_sheet->setText(toQString(m_progress.text()));
    if (m_progress.isConnected())
        cancelDisconnectSheet();
}

void VNCView::showDisconnectSheet() {
    // No second sheet while one is up, and none at all unless the model agrees, given whether the
    // controller is still connecting or connected.
    if (m_sheet || !m_progress.shouldShowSheet(m_cc->isConnectingOrConnected()))
        return;
    m_sheet = new ProgressSheet(this);
    m_sheet->setText(toQString(m_progress.text()));
    connect(m_sheet, &ProgressSheet::cancelled, this, [this] {
        cancelDisconnectSheet();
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

// Alerts are window-modal but never block the caller: the answer arrives later, on the main
// thread. A question's safe answer (Reject, Abort) is both its default and its escape button, so
// Enter, Escape or closing the window never accepts anything.
void VNCView::showAlert(const std::string& title, const std::string& text, AlertKind kind,
                        const QString& acceptTitle, const QString& rejectTitle,
                        std::function<void(bool accepted)> answer) {
    // An alert replaces the progress sheet, and the model is told an alert is shown.
    cancelDisconnectSheet();
    m_progress.alertShown();
    auto* box = new QMessageBox(this);
    // The box deletes itself when closed, so the QPointer m_alert turns null then.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setWindowTitle(toQString(title));
    box->setText(toQString(title));
    box->setInformativeText(toQString(text));
    box->setTextFormat(Qt::PlainText);
    QPushButton* accept = box->addButton(acceptTitle, QMessageBox::AcceptRole);
    QPushButton* reject = nullptr;
    if (kind == AlertKind::Question) {
        box->setIcon(QMessageBox::Warning);
        reject = box->addButton(rejectTitle, QMessageBox::RejectRole);
        box->setDefaultButton(reject);
        box->setEscapeButton(reject);
    } else {
        box->setDefaultButton(accept);
        box->setEscapeButton(accept);
    }
    // Only the accept button counts as yes: reject, Escape, Enter on a question or closing the
    // window all answer false.
    connect(box, &QMessageBox::finished, this, [box, accept, answer = std::move(answer)](int) {
        answer(box->clickedButton() == accept);
    });
    m_alert = box;
    // open() returns at once; the answer arrives later through finished.
    box->open();
}

void VNCView::connectionErrorWithTitle(const std::string& title, const std::string& text) {
    // The error is shown only when takeFatalError returns true; otherwise it is dropped here.
    if (!m_progress.takeFatalError())
        return;
    // Leaves full screen first, so the alert appears in a window with the toolbar.
    setStatusBarHidden(false);
    const std::string shown = sessionalerts::fatalErrorText(text, m_facts, m_cc->isInvalidServer());
    showAlert(title, shown, AlertKind::Notice, QStringLiteral("OK"), {},
              [this](bool) { m_cc->hideScreenView(); });
}

void VNCView::connectionErrorWithText(const std::string& text) {
    connectionErrorWithTitle(sessionalerts::kConnectionErrorTitle, text);
}

void VNCView::connectionErrorIncorrectPassword() {
    const AlertText alert = sessionalerts::incorrectPassword();
    showAlert(alert.title, alert.text, AlertKind::Notice, QStringLiteral("OK"), {}, [this](bool) {
        // The controller learns the password was wrong before the view is hidden.
        m_cc->setIncorrectPassword(true);
        m_cc->hideScreenView();
    });
}

void VNCView::connectionWarningKeyChanged() {
    const AlertText alert = sessionalerts::certificateChanged();
    showAlert(alert.title, alert.text, AlertKind::Question, QStringLiteral("Save"),
              QStringLiteral("Abort"), [this](bool accepted) {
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
    showAlert(alert.title, alert.text, AlertKind::Question, QStringLiteral("Accept"),
              QStringLiteral("Reject"), [this](bool accepted) {
                  // Even an accepted key is taken only when the session facts allow it; otherwise
                  // the view is hidden, as for a reject.
                  if (accepted && sessionalerts::mayAcceptSSHKey(m_facts))
                      m_cc->acceptSSHKey();
                  else
                      m_cc->hideScreenView();
              });
}

void VNCView::setStatusBarHidden(bool hidden) {
    // No change is needed when hidden equals !m_isShowingStatusBar; for example, hidden false
    // while the toolbar shows gives false == !true, so it returns.
    if (hidden == !m_isShowingStatusBar)
        return;
    toggleStatusBar();
}

void VNCView::toggleStatusBar() {
    QWidget* top = window();
    // The window state switches before the quitting check, so a quitting session still changes
    // full screen, but its toolbar flag and zoom stay as they were.
    if (m_isShowingStatusBar)
        top->showFullScreen();
    else
        top->showNormal();
    if (m_scrollView && m_scrollView->quitting())
        return;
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
    if (m_splash) {
        // The splash square is eight image sizes a side, centred on the area below the toolbar.
        const int side = SplashView::kImageSize * 8;  // room for the reveal's growth
        m_splash->setGeometry(
            QRect(0, 0, side, side).translated(main.center() - QPoint(side / 2, side / 2)));
    }
    if (m_sheet) {
        const int h = m_sheet->sizeHint().height();
        m_sheet->setGeometry(0, height() - h, width(), h);
    }
}

void VNCView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutChildren();
}

void VNCView::closeEvent(QCloseEvent* event) {
    // Closing the session window ends the session like the toolbar's close button.
    event->ignore();
    m_cc->hideScreenView();
}

}  // namespace pellam
