/*
 * The widget side of the Internet tab. It lays a grouped-table sign-in form over the server list
 * as the list cover, and a fading status overlay (spinner plus message) over the whole view. The
 * table's callbacks are wired to the tab's JingleLoginView by each row's tag. The view registers
 * itself with the tab in its constructor and removes itself in its destructor, so the tab's
 * display calls reach it only while it exists.
 */
#include "shell/tabs/JingleServerTabView.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QVBoxLayout>

#include "platform/system/Localize.h"
#include "platform/widgets/ActivityIndicator.h"
#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "shell/tabs/JingleInfoView.h"
#include "shell/tabs/JingleServerTab.h"

namespace pellam {

using platform::IndexPath;

namespace {

// Fade-in and fade-out times of the status overlay, in milliseconds.
constexpr int kFadeInMillis = 200;
constexpr int kFadeOutMillis = 350;
// The spinner and the message sit side by side this far apart, this far above the centre.
constexpr int kStatusSpacing = 5;
constexpr int kStatusRaise = 60;

// Scans the sections in order and returns the first row with the tag, or nullopt when no row has
// it.
std::optional<IndexPath> pathOfTag(const platform::GroupedTable& table, int tag) {
    const auto& sections = table.sections();
    for (size_t s = 0; s < sections.size(); ++s)
        for (size_t r = 0; r < sections[s].rows.size(); ++r)
            if (sections[s].rows[r].tag == tag)
                return IndexPath{static_cast<int>(s), static_cast<int>(r)};
    return std::nullopt;
}

}  // namespace

JingleServerTabView::JingleServerTabView(JingleServerTab& tab, platform::NavigationStack& nav,
                                         ShellServices& services, OptionsMaker makeOptions,
                                         QWidget* parent)
    : ServerTabView(tab, nav, services, std::move(makeOptions), parent),
      m_jtab(tab),
      m_loginBox(new QWidget(this)),
      m_loginTable(new platform::GroupedTable(m_loginBox)),
      m_status(new QWidget(this)),
      m_statusOpacity(new QGraphicsOpacityEffect(m_status)),
      m_statusFade(new QPropertyAnimation(m_statusOpacity, "opacity", this)),
      m_statusLabel(new QLabel(m_status)),
      m_activity(new platform::ActivityIndicator(m_status)) {
    m_loginBox->setObjectName(QStringLiteral("jingleLogin"));
    m_loginBox->setAttribute(Qt::WA_StyledBackground);
    auto* loginLayout = new QVBoxLayout(m_loginBox);
    loginLayout->setContentsMargins(0, 12, 0, 0);
    loginLayout->addWidget(m_loginTable);
    // The form is filled here once, and afterwards only through reloadLoginView. Values changed by
    // code appear only after that reload.
    m_loginTable->setSections(m_jtab.loginView().sections());
    setListCover(m_loginBox);

    JingleLoginView& form = m_jtab.loginView();
    // Each callback turns the table's index path into the row's tag. A path without a row gives 0,
    // which matches no Tag, so the form ignores it.
    auto tagOf = [this](IndexPath path) {
        const platform::TableRow* row = m_loginTable->row(path);
        return row ? row->tag : 0;
    };
    // The form is captured by reference. The tab owns it, so the tab must outlive this view.
    m_loginTable->onTextChanged([&form, tagOf](IndexPath path, const QString& text) {
        form.textChanged(tagOf(path), text);
    });
    m_loginTable->onEditingFinished([this, &form, tagOf](IndexPath path) {
        // The return key ends editing with the focus still in the field: it closes the keyboard.
        if (QWidget* focused = QApplication::focusWidget();
            focused && m_loginTable->rowWidget(path) &&
            m_loginTable->rowWidget(path)->isAncestorOf(focused))
            focused->clearFocus();
        form.textFieldDidEndEditing(tagOf(path));
    });
    m_loginTable->onSwitchChanged([&form](IndexPath, bool on) { form.switchChanged(on); });
    m_loginTable->onRowTapped([&form, tagOf](IndexPath path) { form.rowTapped(tagOf(path)); });

    m_status->setObjectName(QStringLiteral("signInStatus"));
    m_status->setAttribute(Qt::WA_StyledBackground);
    m_status->setGraphicsEffect(m_statusOpacity);
    // The overlay starts transparent and hidden. Only showStatus shows it, and the fade-finished
    // handler hides it again.
    m_statusOpacity->setOpacity(0);
    m_statusLabel->setObjectName(QStringLiteral("signInStatusLabel"));
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_status->hide();
    // The overlay is hidden only after a fade-out, because a fade-in ends at kStatusOpacity, above
    // zero.
    connect(m_statusFade, &QPropertyAnimation::finished, this, [this] {
        if (m_statusOpacity->opacity() <= 0)
            m_status->hide();
    });

    m_jtab.setJingleDisplay(this);
}

JingleServerTabView::~JingleServerTabView() {
    m_jtab.setJingleDisplay(nullptr);
}

// isVisibleTo(this) reports the overlay's own shown state even while this view is off screen.
bool JingleServerTabView::isStatusShown() const {
    return m_status->isVisibleTo(this);
}

QString JingleServerTabView::statusText() const {
    return m_statusLabel->text();
}

void JingleServerTabView::setLoginViewShown(bool shown) {
    setListCoverShown(shown);
    updateSegment();
}

void JingleServerTabView::reloadLoginView() {
    m_loginTable->setSections(m_jtab.loginView().sections());
}

// Each call restarts from opacity 0, so a call during a running fade jumps to transparent and
// fades in again over 200 ms. Placement comes before show so the first frame is already centred.
// raise keeps the overlay above the list cover.
void JingleServerTabView::showStatus(const QString& message) {
    m_statusLabel->setText(message);
    m_statusLabel->adjustSize();
    m_statusFade->stop();
    m_statusOpacity->setOpacity(0);
    placeStatus();
    m_status->show();
    m_status->raise();
    m_activity->startAnimating();
    m_statusFade->setDuration(kFadeInMillis);
    m_statusFade->setStartValue(0.0);
    m_statusFade->setEndValue(kStatusOpacity);
    m_statusFade->start();
}

// The text is cleared at once while the overlay fades out. An overlay that is already hidden and
// transparent needs no fade. The fade-out starts from the current opacity, so a hide during a
// fade-in fades down from wherever it had reached.
void JingleServerTabView::hideStatus() {
    m_activity->stopAnimating();
    m_statusLabel->clear();
    m_statusFade->stop();
    if (!m_status->isVisible() && m_statusOpacity->opacity() <= 0) {
        m_status->hide();
        return;
    }
    m_statusFade->setDuration(kFadeOutMillis);
    m_statusFade->setStartValue(m_statusOpacity->opacity());
    m_statusFade->setEndValue(0.0);
    m_statusFade->start();
}

// Centres the spinner and label as a pair, kStatusRaise above the vertical centre. Take a 400×600
// view, a label 100 wide and a spinner 20 wide: the pair is 125 wide, left is 137 and middle is
// 240. The spinner then sits at x 137 and the label at x 162.
void JingleServerTabView::placeStatus() {
    m_status->setGeometry(rect());
    const QSize label = m_statusLabel->sizeHint();
    const QSize spinner = m_activity->size();
    const int pairWidth = label.width() + spinner.width() + kStatusSpacing;
    const int left = (m_status->width() - pairWidth) / 2;
    const int middle = m_status->height() / 2 - kStatusRaise;
    m_activity->move(left, middle - spinner.height() / 2);
    m_statusLabel->setGeometry(left + spinner.width() + kStatusSpacing, middle - label.height() / 2,
                               label.width(), label.height());
}

void JingleServerTabView::screenDidAppear() {
    // The bar button belongs to this screen's entry on the stack, which exists from the push on.
    showRefreshButton(m_jtab.refreshButtonTitle(), m_jtab.isRefreshButtonEnabled());
    ServerTabView::screenDidAppear();
}

// Re-centres the overlay on every resize so it keeps covering the whole view.
void JingleServerTabView::resizeEvent(QResizeEvent* event) {
    ServerTabView::resizeEvent(event);
    placeStatus();
}

// The callback is replaced each time. It always calls the tab, which decides the action from its
// own state.
void JingleServerTabView::showRefreshButton(const QString& title, bool enabled) {
    navigation().setRightButton(this, title, [this] { m_jtab.refreshButtonTapped(); });
    navigation().setRightButtonEnabled(this, enabled);
}

// The row is tapped as a user would tap it, so the field gets the table's own tap handling. An
// unknown tag does nothing.
void JingleServerTabView::focusLoginField(int tag) {
    if (auto path = pathOfTag(*m_loginTable, tag))
        m_loginTable->tapRow(*path);
}

// Clears focus from every line edit in the form, whichever field held it.
void JingleServerTabView::hideKeyboard() {
    for (QLineEdit* field : m_loginTable->findChildren<QLineEdit*>()) field->clearFocus();
}

// The alert's button index is ignored, so any dismissal runs the callback when one was given. The
// window is passed as the alert's parent.
void JingleServerTabView::showAlert(const platform::AlertSpec& spec,
                                    std::function<void()> dismissed) {
    platform::Alert::show(
        spec,
        [dismissed = std::move(dismissed)](const platform::Alert&, int) {
            if (dismissed)
                dismissed();
        },
        window());
}

// The pushed screen gets an empty back-button title, and each tap makes a new privacy view.
void JingleServerTabView::openPrivacyView() {
    navigation().setBackButtonTitle(this, {});
    navigation().push(new JingleInfoView,
                      platform::localizedString(QString::fromLatin1(JingleInfoView::kTitle)));
}

}  // namespace pellam
