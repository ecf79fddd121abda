/*
 * Shows a bar with a back button, a centred bold title and an optional right button above a
 * QStackedWidget. m_entries is kept in step with the stacked widget, one entry per pushed screen
 * holding its titles and right action. push and pop tell screens that implement ScreenEvents that
 * they will appear or disappear before the switch, and that they did so afterwards. After every
 * change, updateBar rebuilds the whole bar from the top entry and the one below it, so the setters
 * only edit an entry and then call it.
 */
#include "platform/NavigationStack.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace pellam::platform {

namespace {

// The bar's buttons answer a finger over the bar's whole height, however small they are drawn.
constexpr int kBarHeight = 44;

// Null for screens that do not implement ScreenEvents; those screens get no notifications.
ScreenEvents* eventsOf(QWidget* screen) { return dynamic_cast<ScreenEvents*>(screen); }

}  // namespace

NavigationStack::NavigationStack(QWidget* parent)
    : QWidget(parent),
      m_back(new QToolButton(this)),
      m_title(new QLabel(this)),
      m_right(new QToolButton(this)),
      m_stack(new QStackedWidget(this))
{
    auto* bar = new QHBoxLayout;
    m_back->setMinimumHeight(kBarHeight);
    m_right->setMinimumHeight(kBarHeight);
    bar->addWidget(m_back);
    bar->addWidget(m_title, 1);
    bar->addWidget(m_right);
    m_title->setAlignment(Qt::AlignCenter);
    QFont bold = m_title->font();
    bold.setBold(true);
    m_title->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(m_stack, 1);
    connect(m_back, &QToolButton::clicked, this, [this] { pop(); });
    // Copying the function keeps it alive while it runs, even if it replaces this entry's action
    // or pops the screen.
    connect(m_right, &QToolButton::clicked, this, [this] {
        if (!m_entries.empty() && m_entries.back().rightAction) {
            auto action = m_entries.back().rightAction;  // the action may change the buttons
            action();
        }
    });
    // With no entries this leaves the title empty and hides both buttons.
    updateBar();
}

NavigationStack::~NavigationStack() = default;

void NavigationStack::push(QWidget* screen, const QString& title)
{
    QWidget* below = topScreen();
    if (below)
        if (auto* events = eventsOf(below))
            events->screenWillDisappear();
    if (auto* events = eventsOf(screen))
        events->screenWillAppear();
    // A new entry starts with no back title and no right button; the right button is enabled once
    // it is set.
    m_entries.push_back({screen, title, {}, {}, {}, true});
    m_stack->addWidget(screen);
    m_stack->setCurrentWidget(screen);
    updateBar();
    // The did-notifications come after updateBar, so their handlers see the bar already showing
    // the new top.
    if (below)
        if (auto* events = eventsOf(below))
            events->screenDidDisappear();
    if (auto* events = eventsOf(screen))
        events->screenDidAppear();
}

void NavigationStack::pop()
{
    // The root screen is never popped; with zero or one entry, pop does nothing.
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
    // Deleted once the event loop runs again, so the did-disappear handlers above can still use
    // it.
    leaving->deleteLater();
}

void NavigationStack::popToRoot()
{
    while (m_entries.size() > 1)
        pop();
}

QWidget* NavigationStack::topScreen() const
{
    return m_entries.empty() ? nullptr : m_entries.back().screen;
}

QWidget* NavigationStack::screenAt(int index) const
{
    // Out-of-range indexes, negative ones included, give null.
    return index >= 0 && index < count() ? m_entries[static_cast<size_t>(index)].screen : nullptr;
}

NavigationStack::Entry* NavigationStack::entryFor(QWidget* screen)
{
    // Linear search. A screen that is not on the stack gives null, so the setters below do nothing
    // for it.
    for (Entry& e : m_entries)
        if (e.screen == screen)
            return &e;
    return nullptr;
}

const NavigationStack::Entry* NavigationStack::entryFor(QWidget* screen) const
{
    return const_cast<NavigationStack*>(this)->entryFor(screen);
}

void NavigationStack::setTitle(QWidget* screen, const QString& title)
{
    if (Entry* e = entryFor(screen)) {
        e->title = title;
        updateBar();
    }
}

QString NavigationStack::title(QWidget* screen) const
{
    const Entry* e = entryFor(screen);
    return e ? e->title : QString();
}

void NavigationStack::setBackButtonTitle(QWidget* screen, const QString& title)
{
    if (Entry* e = entryFor(screen)) {
        e->backTitle = title;
        updateBar();
    }
}

void NavigationStack::setRightButton(QWidget* screen, const QString& title, std::function<void()> action)
{
    if (Entry* e = entryFor(screen)) {
        e->rightTitle = title;
        e->rightAction = std::move(action);
        e->rightEnabled = true;
        updateBar();
    }
}

void NavigationStack::setRightButtonEnabled(QWidget* screen, bool enabled)
{
    if (Entry* e = entryFor(screen)) {
        e->rightEnabled = enabled;
        updateBar();
    }
}

QString NavigationStack::shownTitle() const { return m_title->text(); }

QString NavigationStack::backButtonTitle() const
{
    if (m_entries.size() < 2)
        return {};
    const Entry& below = m_entries[m_entries.size() - 2];
    if (!below.backTitle.isEmpty())
        return below.backTitle;
    // The back button names the screen it returns to. If the entry below is titled Settings and
    // has no back title, the button reads Settings; if that title is empty, it reads Back.
    return below.title.isEmpty() ? QStringLiteral("Back") : below.title;
}

void NavigationStack::updateBar()
{
    m_title->setText(m_entries.empty() ? QString() : m_entries.back().title);
    QString back = backButtonTitle();
    m_back->setText(back);
    m_back->setVisible(m_entries.size() > 1);
    bool hasRight = !m_entries.empty() && m_entries.back().rightAction;
    m_right->setText(hasRight ? m_entries.back().rightTitle : QString());
    m_right->setVisible(hasRight);
    // The right button is shown whenever the top entry has an action, but it is clickable only
    // when that entry is also enabled.
    m_right->setEnabled(hasRight && m_entries.back().rightEnabled);
}

}  // namespace pellam::platform
