/*
 * Builds one navigation stack per tab inside a stacked widget, each rooted at the tab's list view,
 * and a bar of checkable buttons. For each tab the stack page, the button id and the slot in
 * m_navs and m_views are the same index. A tap goes through tabBarDidSelect to showTab, which
 * sends the appear and disappear events to the top screens of both stacks and saves the choice in
 * the store. The first show sends the appear events just once, through appearOnce.
 */
#include "shell/tabs/ServerListController.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/store/ServerManager.h"
#include "platform/widgets/NavigationStack.h"
#include "shell/base/ShellStyle.h"
#include "shell/tabs/BonjourServerTab.h"
#include "shell/tabs/JingleServerTab.h"
#include "shell/tabs/JingleServerTabView.h"
#include "shell/tabs/ManualServerTab.h"
#include "shell/tabs/OptionsListView.h"
#include "shell/tabs/ServerTabView.h"

namespace pellam {

namespace {

// A screen that does not implement ScreenEvents gives nullptr, and every caller then skips its
// events.
platform::ScreenEvents* eventsOf(QWidget* screen) {
    return dynamic_cast<platform::ScreenEvents*>(screen);
}

}  // namespace

ServerListController::ServerListController(ServerManager& sm, platform::NotificationCenter& center,
                                           const platform::Defaults& defaults,
                                           ShellServices& services, rendezvous::JingleManager& jm,
                                           QWidget* parent)
    : QWidget(parent),
      m_sm(sm),
      m_jingleTab(std::make_unique<JingleServerTab>(sm, center, services, jm)),
      m_bonjourTab(std::make_unique<BonjourServerTab>(sm, center, services)),
      m_manualTab(std::make_unique<ManualServerTab>(sm, center, services)),
      m_stack(new QStackedWidget(this)),
      m_tabBar(new QWidget(this)),
      m_tabButtons(new QButtonGroup(this)) {
    setObjectName(QStringLiteral("serverListController"));
    m_tabBar->setObjectName(QStringLiteral("tabBar"));
    m_tabBar->setAttribute(Qt::WA_StyledBackground);
    auto* barLayout = new QHBoxLayout(m_tabBar);
    barLayout->setContentsMargins(0, 2, 0, 2);
    barLayout->setSpacing(0);

    for (int i = 0; i < TabCount; ++i) {
        ServerTab& t = tab(i);
        auto* nav = new platform::NavigationStack(m_stack);
        nav->setObjectName(QStringLiteral("navigation"));
        nav->setAttribute(Qt::WA_StyledBackground);
        // Each call builds a fresh options screen on this tab's stack, which hides and shows the
        // whole tab bar through setTabBarHidden.
        auto makeOptions = [this, &sm, &defaults, &services, nav]() -> QWidget* {
            return new OptionsListView(sm, ProductWebsite(defaults), services, *nav,
                                       [this](bool hidden) { setTabBarHidden(hidden); });
        };
        // The Internet tab gets the subclass view, which also carries the sign-in form and the
        // status overlay.
        auto* view = i == InternetTab
                         ? new JingleServerTabView(*m_jingleTab, *nav, services, makeOptions)
                         : new ServerTabView(t, *nav, services, makeOptions);
        // A view counts as on screen only after the controller was first shown, and only while its
        // tab is selected.
        view->setOnScreenCheck([this, i] { return m_shown && m_selected == i; });
        nav->push(view, QString::fromLatin1(ServerTab::kNavigationTitle));
        if (t.hasAddButton())
            nav->setRightButton(view, QStringLiteral("+"),
                                [this] { m_manualTab->newServerOption(); });
        m_stack->addWidget(nav);
        m_navs[static_cast<size_t>(i)] = nav;
        m_views[static_cast<size_t>(i)] = view;

        auto* button = new QToolButton(m_tabBar);
        button->setObjectName(QStringLiteral("tabButton"));
        button->setText(t.title());
        button->setIcon(ShellStyle::tabIcon(t.tabImage()));
        button->setIconSize(QSize(28, 28));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setCheckable(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        // The button's id is the loop index i, which idClicked passes on to tabBarDidSelect.
        m_tabButtons->addButton(button, i);
        barLayout->addWidget(button);
    }
    connect(m_tabButtons, &QButtonGroup::idClicked, this, [this](int id) { tabBarDidSelect(id); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_stack, 1);
    layout->addWidget(m_tabBar);

    const int stored = sm.selectedServerTab();
    // An out-of-range stored value falls back to Discovered; for example, a stored 7 gives
    // m_selected 1.
    m_selected = stored >= 0 && stored < TabCount ? stored : DiscoveredTab;
    m_stack->setCurrentIndex(m_selected);
    m_tabButtons->button(m_selected)->setChecked(true);
}

// The unique_ptr tab members are destroyed only after this body runs, so deleting the stack here
// removes the views first.
ServerListController::~ServerListController() {
    // The views hold the tabs; they go first.
    delete m_stack;
}

ServerTab& ServerListController::tab(int index) const {
    switch (index) {
        case InternetTab:
            return *m_jingleTab;
        case ManualTab:
            return *m_manualTab;
        default:
            // DiscoveredTab and any other index land here.
            return *m_bonjourTab;
    }
}

QAbstractButton* ServerListController::tabButton(int index) const {
    return m_tabButtons->button(index);
}

void ServerListController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    appearOnce();
}

void ServerListController::appearOnce() {
    if (m_shown)
        return;
    // The flag is set before the events so that the views' on-screen check already answers true
    // while they appear.
    m_shown = true;
    if (auto* events = eventsOf(nav()->topScreen())) {
        events->screenWillAppear();
        events->screenDidAppear();
    }
}

void ServerListController::showTab(int index) {
    // Reselecting the tab that is on screen sends no events.
    if (index == m_selected)
        return;
    auto* leaving = eventsOf(nav()->topScreen());
    auto* coming = eventsOf(navigationStack(index)->topScreen());
    if (leaving)
        leaving->screenWillDisappear();
    // m_selected changes between the two halves, so the leaving view still counts as selected
    // during its will-disappear and the coming view already counts as selected during its
    // will-appear.
    m_selected = index;
    if (coming)
        coming->screenWillAppear();
    m_stack->setCurrentIndex(index);
    m_tabButtons->button(index)->setChecked(true);
    if (leaving)
        leaving->screenDidDisappear();
    if (coming)
        coming->screenDidAppear();
}

void ServerListController::tabBarDidSelect(int index) {
    if (index < 0 || index >= TabCount)
        return;
    showTab(index);
    // The index is stored and saved even when that tab was already selected.
    m_sm.setSelectedServerTab(index);
    m_sm.savePrefs();
}

void ServerListController::setTabBarHidden(bool hidden) {
    m_tabBar->setHidden(hidden);
}

bool ServerListController::isTabBarHidden() const {
    return m_tabBar->isHidden();
}

}  // namespace pellam
