// The tabbed front screen: the "Internet", "Discovered" and "Manual" tabs, each a navigation stack
// whose root is the tab's list, over a tab bar. Changing tabs stores the tab's index in the store,
// so that the next start opens the same tab.
#pragma once

#include <array>
#include <memory>

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QStackedWidget;

namespace pellam::platform {
class Defaults;
class NavigationStack;
class NotificationCenter;
}  // namespace pellam::platform

namespace pellam::rendezvous {
class JingleManager;
}

namespace pellam {

class BonjourServerTab;
class JingleServerTab;
class ManualServerTab;
class ServerManager;
class ServerTab;
class ServerTabView;
struct ShellServices;

class ServerListController : public QWidget {
public:
    enum TabIndex { InternetTab = 0, DiscoveredTab = 1, ManualTab = 2, TabCount = 3 };

    ServerListController(ServerManager& sm, platform::NotificationCenter& center,
                         const platform::Defaults& defaults, ShellServices& services,
                         rendezvous::JingleManager& jm, QWidget* parent = nullptr);
    ~ServerListController() override;

    QString title() const { return QStringLiteral("Servers"); }

    JingleServerTab& jingleTab() const { return *m_jingleTab; }
    BonjourServerTab& bonjourTab() const { return *m_bonjourTab; }
    ManualServerTab& manualTab() const { return *m_manualTab; }
    ServerTab& tab(int index) const;
    ServerTabView* tabView(int index) const { return m_views[static_cast<size_t>(index)]; }
    platform::NavigationStack* navigationStack(int index) const {
        return m_navs[static_cast<size_t>(index)];
    }

    int selectedIndex() const { return m_selected; }
    // The navigation stack of the tab on screen.
    platform::NavigationStack* nav() const { return navigationStack(m_selected); }
    // What a tap on a tab bar button does.
    void tabBarDidSelect(int index);
    QAbstractButton* tabButton(int index) const;
    void setTabBarHidden(bool hidden);
    bool isTabBarHidden() const;
    // The lists' first appearance: the tab on screen appears (builds its view and, on the
    // Discovered tab, starts discovery). It comes when the lists are first shown, or sooner, from
    // the delegate, when a session has covered them since the start; once only.
    void appearOnce();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showTab(int index);

    ServerManager& m_sm;
    std::unique_ptr<JingleServerTab> m_jingleTab;
    std::unique_ptr<BonjourServerTab> m_bonjourTab;
    std::unique_ptr<ManualServerTab> m_manualTab;
    std::array<platform::NavigationStack*, TabCount> m_navs{};
    std::array<ServerTabView*, TabCount> m_views{};
    QStackedWidget* m_stack;
    QWidget* m_tabBar;
    QButtonGroup* m_tabButtons;
    int m_selected = DiscoveredTab;
    bool m_shown = false;
};

}  // namespace pellam
