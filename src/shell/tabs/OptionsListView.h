// The options screen on screen: a grouped table over OptionsList and the "About" bar button. While
// it is shown the tab bar is hidden.
#pragma once

#include <functional>

#include <QWidget>

#include "platform/widgets/NavigationStack.h"
#include "shell/tabs/OptionsList.h"

namespace pellam::platform {
class GroupedTable;
}

namespace pellam {

class OptionsListView : public QWidget, public platform::ScreenEvents {
public:
    using TabBarHider = std::function<void(bool hidden)>;

    OptionsListView(ServerManager& sm, ProductWebsite website, ShellServices& services,
                    platform::NavigationStack& nav, TabBarHider hideTabBar,
                    QWidget* parent = nullptr);

    OptionsList& options() { return m_options; }
    platform::GroupedTable* table() const { return m_table; }
    // Shows the "About" alert (the bar button's action).
    void about();

    // ScreenEvents
    void screenWillAppear() override;
    void screenDidAppear() override;
    void screenWillDisappear() override;

private:
    OptionsList m_options;
    platform::NavigationStack& m_nav;
    TabBarHider m_hideTabBar;
    platform::GroupedTable* m_table;
};

}  // namespace pellam
