/*
 * Shows the OptionsList table full-size, routes the switch to it and the About button to its
 * alert, and drives its load and save from the screen events, hiding the tab bar while the screen
 * is up.
 */
#include "shell/tabs/OptionsListView.h"

#include <QVBoxLayout>

#include "platform/widgets/GroupedTable.h"

namespace pellam {

OptionsListView::OptionsListView(ServerManager& sm, ProductWebsite website, ShellServices& services,
                                 platform::NavigationStack& nav, TabBarHider hideTabBar,
                                 QWidget* parent)
    : QWidget(parent),
      m_options(sm, std::move(website), services),
      m_nav(nav),
      m_hideTabBar(std::move(hideTabBar)),
      m_table(new platform::GroupedTable(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    m_table->setSections(m_options.sections());
    // The index path is ignored because the table has a single switch row.
    m_table->onSwitchChanged([this](platform::IndexPath, bool on) { m_options.switchChanged(on); });
}

void OptionsListView::about() {
    platform::Alert::show(
        m_options.about(),
        [this](const platform::Alert&, int index) { m_options.alertClicked(index); }, window());
}

void OptionsListView::screenWillAppear() {
    m_options.viewWillAppear();
    // The table takes the sections again after the store was read, so it shows the current flag.
    m_table->setSections(m_options.sections());
    if (m_hideTabBar)
        m_hideTabBar(true);
}

void OptionsListView::screenDidAppear() {
    m_nav.setRightButton(this, QString::fromLatin1(OptionsList::kAboutTitle), [this] { about(); });
}

void OptionsListView::screenWillDisappear() {
    // Leaving writes the switch back and saves it before the tab bar shows again.
    m_options.viewWillDisappear();
    if (m_hideTabBar)
        m_hideTabBar(false);
}

}  // namespace pellam
