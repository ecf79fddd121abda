#include "platform/widgets/NavigationStack.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/widgets/BackKeys.h"
#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/TouchTarget.h"

namespace pellam::platform {

namespace {

// The bar's buttons answer a finger over the bar's whole height, however small they are drawn.
constexpr int kBarHeight = kTouchTarget;

ScreenEvents* eventsOf(QWidget* screen) {
    return dynamic_cast<ScreenEvents*>(screen);
}

// Shows title on button, elided so that the button is at most width wide (the whole title is a
// hover away); true when the whole title shows.
bool fitTitle(QToolButton* button, const QString& title, int width) {
    button->setText(title);
    const QFontMetrics metrics = button->fontMetrics();
    const int frame = button->sizeHint().width() - metrics.horizontalAdvance(title);
    const QString shown = metrics.elidedText(title, Qt::ElideRight, std::max(0, width - frame));
    button->setText(shown);
    button->setToolTip(shown == title ? QString() : title);
    return shown == title;
}

}  // namespace

NavigationStack::NavigationStack(QWidget* parent)
    : QWidget(parent),
      m_back(new QToolButton(this)),
      m_title(new ElidedLabel({}, this)),
      m_right(new QToolButton(this)),
      m_bar(new QHBoxLayout),
      m_stack(new QStackedWidget(this)) {
    // At least a finger's square; any wider is the title's, which fitButtonTitles fits into the
    // bar, so the bar never asks for more than its buttons' squares.
    m_back->setMinimumSize(kBarHeight, kBarHeight);
    m_right->setMinimumSize(kBarHeight, kBarHeight);
    m_bar->addWidget(m_back);
    m_bar->addWidget(m_title, 1);
    m_bar->addWidget(m_right);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setMinimumHeight(kBarHeight);
    // The title takes what the buttons leave; it is elided, the buttons' titles are not cut.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(m_bar);
    layout->addWidget(m_stack, 1);
    connect(m_back, &QToolButton::clicked, this, [this] { pop(); });
    // The back button's keys. Each tab has a stack of its own in the one window; only the stack on
    // screen answers them (Qt passes over the shortcuts of hidden widgets).
    installBackKeys(this, Qt::WindowShortcut, [this] { pop(); });
    connect(m_right, &QToolButton::clicked, this, [this] {
        if (!m_entries.empty() && m_entries.back().rightAction) {
            auto action = m_entries.back().rightAction;  // the action may change the buttons
            action();
        }
    });
    updateBar();
}

NavigationStack::~NavigationStack() = default;

void NavigationStack::push(QWidget* screen, const QString& title) {
    QWidget* below = topScreen();
    if (below)
        if (auto* events = eventsOf(below))
            events->screenWillDisappear();
    if (auto* events = eventsOf(screen))
        events->screenWillAppear();
    m_entries.push_back({screen, title, {}, {}, {}, true});
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
    updateBar();
    if (below)
        if (auto* events = eventsOf(below))
            events->screenDidDisappear();
    if (auto* events = eventsOf(screen))
        events->screenDidAppear();
}

void NavigationStack::pop() {
    if (m_entries.size() < 2)
        return;
    QWidget* leaving = m_entries.back().screen;
    QWidget* below = m_entries[m_entries.size() - 2].screen;
    if (auto* events = eventsOf(leaving))
        events->screenWillDisappear();
    if (auto* events = eventsOf(below))
        events->screenWillAppear();
    m_entries.pop_back();
    m_stack->setCurrentWidget(below);
    m_stack->removeWidget(leaving);
    leaving->hide();
    updateBar();
    if (auto* events = eventsOf(leaving))
        events->screenDidDisappear();
    if (auto* events = eventsOf(below))
        events->screenDidAppear();
    leaving->deleteLater();
}

void NavigationStack::popToRoot() {
    while (m_entries.size() > 1) pop();
}

void NavigationStack::replace(int index, QWidget* screen, const QString& title) {
    if (index < 0 || index >= count()) {
        push(screen, title);
        return;
    }
    QWidget* leaving = topScreen();
    if (auto* events = eventsOf(leaving))
        events->screenWillDisappear();
    if (auto* events = eventsOf(screen))
        events->screenWillAppear();
    const std::vector<Entry> replaced(m_entries.begin() + index, m_entries.end());
    m_entries.erase(m_entries.begin() + index, m_entries.end());
    m_entries.push_back({screen, title, {}, {}, {}, true});
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
    for (const Entry& e : replaced) {
        m_stack->removeWidget(e.screen);
        e.screen->hide();
    }
    updateBar();
    if (auto* events = eventsOf(leaving))
        events->screenDidDisappear();
    if (auto* events = eventsOf(screen))
        events->screenDidAppear();
    for (const Entry& e : replaced) e.screen->deleteLater();
}

QWidget* NavigationStack::topScreen() const {
    return m_entries.empty() ? nullptr : m_entries.back().screen;
}

QWidget* NavigationStack::screenAt(int index) const {
    return index >= 0 && index < count() ? m_entries[static_cast<size_t>(index)].screen : nullptr;
}

NavigationStack::Entry* NavigationStack::entryFor(QWidget* screen) {
    for (Entry& e : m_entries)
        if (e.screen == screen)
            return &e;
    return nullptr;
}

const NavigationStack::Entry* NavigationStack::entryFor(QWidget* screen) const {
    return const_cast<NavigationStack*>(this)->entryFor(screen);
}

void NavigationStack::setTitle(QWidget* screen, const QString& title) {
    if (Entry* e = entryFor(screen)) {
        e->title = title;
        updateBar();
    }
}

QString NavigationStack::title(QWidget* screen) const {
    const Entry* e = entryFor(screen);
    return e ? e->title : QString();
}

void NavigationStack::setBackButtonTitle(QWidget* screen, const QString& title) {
    if (Entry* e = entryFor(screen)) {
        e->backTitle = title;
        updateBar();
    }
}

void NavigationStack::setRightButton(QWidget* screen, const QString& title,
                                     std::function<void()> action) {
    if (Entry* e = entryFor(screen)) {
        e->rightTitle = title;
        e->rightAction = std::move(action);
        e->rightEnabled = true;
        updateBar();
    }
}

void NavigationStack::setRightButtonEnabled(QWidget* screen, bool enabled) {
    if (Entry* e = entryFor(screen)) {
        e->rightEnabled = enabled;
        updateBar();
    }
}

QString NavigationStack::shownTitle() const {
    return m_title->fullText();
}

QString NavigationStack::backButtonTitle() const {
    if (m_entries.size() < 2)
        return {};
    const Entry& below = m_entries[m_entries.size() - 2];
    if (!below.backTitle.isEmpty())
        return below.backTitle;
    return below.title.isEmpty() ? QStringLiteral("Back") : below.title;
}

void NavigationStack::updateBar() {
    m_title->setText(m_entries.empty() ? QString() : m_entries.back().title);
    m_back->setVisible(m_entries.size() > 1);
    bool hasRight = !m_entries.empty() && m_entries.back().rightAction;
    m_right->setVisible(hasRight);
    m_right->setEnabled(hasRight && m_entries.back().rightEnabled);
    fitButtonTitles();
}

// The right button, the screen's own action with a short title, keeps it whole up to two fifths
// of the bar. The screen's title keeps its width up to a third of the bar. The back button gets the
// rest: the title of the screen below, or "Back" when that does not fit, as a phone's bar does; a
// back title that the screen below chose (such as "Cancel") is elided instead.
void NavigationStack::fitButtonTitles() {
    const bool hasRight = !m_entries.empty() && m_entries.back().rightAction;
    const QString right = hasRight ? m_entries.back().rightTitle : QString();
    const QString back = backButtonTitle();
    m_right->setText(right);
    m_back->setText(back);
    // Measuring a button polishes it; before the bar is on screen (and has its name, which the
    // style sheet looks for) the buttons keep their whole titles.
    if (!isVisible())
        return;
    const int bar = width() - m_bar->contentsMargins().left() - m_bar->contentsMargins().right();
    int room = bar - std::min(m_title->sizeHint().width(), bar / 3) - 2 * m_bar->spacing();
    if (m_right->isVisible()) {
        fitTitle(m_right, right, bar * 2 / 5);
        room -= m_right->sizeHint().width();
    }
    if (m_back->isVisible() && !fitTitle(m_back, back, room) && m_entries.size() > 1 &&
        m_entries[m_entries.size() - 2].backTitle.isEmpty())
        fitTitle(m_back, QStringLiteral("Back"), room);
}

void NavigationStack::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitButtonTitles();
}

}  // namespace pellam::platform
