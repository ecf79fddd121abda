/*
 * Hosts one settings screen's logic in a QWidget holding a GroupedTable. The constructor wires
 * each table callback to the logic through the row's tag, registers itself as the logic's display
 * and fills the table. The logic then calls back through reloadData, focusField, pushServerView,
 * popServerView and the alerts. Appearance events are relayed to the logic, the bar's title,
 * Connect button and back title are refreshed, and the tab bar is hidden while settings screens
 * are shown.
 */
#include "shell/settings/ServerViewScreen.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "platform/system/Localize.h"
#include "platform/widgets/Alert.h"
#include "platform/widgets/GroupedTable.h"
#include "shell/settings/ServerViewGenericDetailController.h"
#include "shell/settings/ServerViewServices.h"

namespace pellam {

using platform::IndexPath;
using platform::TableRow;
using platform::TableSection;

namespace {

// Field-by-field equality of two rows, used to skip rows whose widgets would not change. A
// TableRow field left out here would leave changes to it unshown.
bool sameRow(const TableRow& a, const TableRow& b) {
    return a.kind == b.kind && a.text == b.text && a.detailText == b.detailText &&
           a.accessory == b.accessory && a.textColor == b.textColor && a.switchOn == b.switchOn &&
           a.fieldText == b.fieldText && a.placeholder == b.placeholder &&
           a.secureTextEntry == b.secureTextEntry && a.selectable == b.selectable &&
           a.tag == b.tag && a.enabled == b.enabled && a.inputHints == b.inputHints &&
           a.sliderValue == b.sliderValue && a.sliderMaximum == b.sliderMaximum &&
           a.buttonImage == b.buttonImage;
}

// True when the section count, headers, footers and each row's kind and tag all match, so rows can
// be updated in place instead of rebuilding the table.
bool sameShape(const std::vector<TableSection>& a, const std::vector<TableSection>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t s = 0; s < a.size(); ++s) {
        if (a[s].header != b[s].header || a[s].footer != b[s].footer ||
            a[s].rows.size() != b[s].rows.size())
            return false;
        for (size_t r = 0; r < a[s].rows.size(); ++r) {
            if (a[s].rows[r].kind != b[s].rows[r].kind || a[s].rows[r].tag != b[s].rows[r].tag)
                return false;
        }
    }
    return true;
}

}  // namespace

ServerViewScreen::ServerViewScreen(std::shared_ptr<ServerViewGenericDetailController> logic,
                                   ServerViewServices& services, platform::NavigationStack* nav,
                                   QWidget* parent)
    : QWidget(parent),
      m_logic(std::move(logic)),
      m_services(services),
      m_nav(nav),
      m_table(new platform::GroupedTable(this)) {
    setObjectName(m_logic->getUniqueID());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);
    m_table->onRowTapped([this](IndexPath path) { m_logic->rowTapped(path); });
    // The table reports a control only once it is shown, so every change it reports is the user's.
    m_table->onSwitchChanged([this](IndexPath path, bool on) {
        m_hasUserEdits = true;
        m_logic->switchChanged(tagAt(path), on);
    });
    m_table->onTextChanged([this](IndexPath path, const QString& text) {
        m_hasUserEdits = true;
        m_logic->textChanged(tagAt(path), text);
    });
    // Finishing an edit changes nothing by itself, so it leaves m_hasUserEdits alone.
    m_table->onEditingFinished([this](IndexPath path) { m_logic->editingEnded(tagAt(path)); });
    m_table->onSliderChanged([this](IndexPath path, int value) {
        m_hasUserEdits = true;
        m_logic->sliderChanged(tagAt(path), value);
    });
    m_logic->setDisplay(this);
    m_table->setSections(m_logic->sections());
}

ServerViewScreen::~ServerViewScreen() {
    m_logic->releaseDisplay(this);
}

int ServerViewScreen::tagAt(IndexPath path) const {
    const TableRow* row = m_table->row(path);
    // -1 when the table has no row at that path.
    return row ? row->tag : -1;
}

void ServerViewScreen::updateBar() {
    if (!m_nav)
        return;
    m_nav->setTitle(this, m_logic->title());
    // An empty title and callback remove the right button when the logic wants none.
    if (m_logic->hasConnectButton())
        m_nav->setRightButton(this, platform::localizedString(QStringLiteral("Connect")),
                              [this] { m_logic->connect(); });
    else
        m_nav->setRightButton(this, {}, {});
    const QString backTitle = m_logic->listBackButtonTitle();
    // Sets the back title on the screen below this one. The loop starts at 1 because the bottom
    // screen has nothing below it, and it does nothing when the logic gives no title.
    for (int i = 1; !backTitle.isEmpty() && i < m_nav->count(); ++i) {
        if (m_nav->screenAt(i) == this)
            m_nav->setBackButtonTitle(m_nav->screenAt(i - 1), backTitle);
    }
}

void ServerViewScreen::screenWillAppear() {
    if (m_services.setTabBarHidden)
        m_services.setTabBarHidden(true);
    // Registers again on each appearance, so a logic kept by another screen calls back into this
    // widget when it is shown again.
    m_logic->setDisplay(this);
    m_logic->viewWillAppear();
    updateBar();
}

void ServerViewScreen::screenDidAppear() {
    // The stack files a pushed screen only after telling it that it will appear.
    updateBar();
    m_logic->viewDidAppear();
}

void ServerViewScreen::screenWillDisappear() {
    m_logic->viewWillDisappear();
}

void ServerViewScreen::screenDidDisappear() {
    if (!m_nav)
        return;
    // The tab bar returns only when this screen has left the stack and the top screen is not
    // another settings screen, so moving between settings screens keeps it hidden.
    bool onStack = false;
    for (int i = 0; i < m_nav->count(); ++i) {
        onStack = onStack || m_nav->screenAt(i) == this;
    }
    if (!onStack && !dynamic_cast<ServerViewScreen*>(m_nav->topScreen()) &&
        m_services.setTabBarHidden)
        m_services.setTabBarHidden(false);
}

void ServerViewScreen::reloadData() {
    std::vector<TableSection> sections = m_logic->sections();
    // For example, moving a checkmark keeps the shape, so only the two changed rows are updated; a
    // reload that adds a row rebuilds the whole table.
    if (!sameShape(sections, m_table->sections())) {
        m_table->setSections(std::move(sections));
    } else {
        // Rows that did not change keep their widgets: the field being typed in and the slider
        // being dragged stay where they are.
        for (size_t s = 0; s < sections.size(); ++s) {
            for (size_t r = 0; r < sections[s].rows.size(); ++r) {
                IndexPath path{static_cast<int>(s), static_cast<int>(r)};
                // An unchanged shape means the table has a row at every path, so the dereference
                // always finds one.
                if (!sameRow(sections[s].rows[r], *m_table->row(path)))
                    m_table->updateRow(path, sections[s].rows[r]);
            }
        }
    }
    updateBar();
}

void ServerViewScreen::focusField(int tag) {
    const std::vector<TableSection>& sections = m_table->sections();
    for (size_t s = 0; s < sections.size(); ++s) {
        for (size_t r = 0; r < sections[s].rows.size(); ++r) {
            if (sections[s].rows[r].tag == tag &&
                sections[s].rows[r].kind == TableRow::Kind::TextField) {
                // Tapping the row gives its field focus; only the first text field carrying the
                // tag is used.
                m_table->tapRow({static_cast<int>(s), static_cast<int>(r)});
                return;
            }
        }
    }
}

void ServerViewScreen::pushServerView(std::shared_ptr<ServerViewGenericDetailController> screen) {
    if (!m_nav)
        return;
    const QString title = screen->title();
    // The new widget gets the same services and stack, so its own sub-screens push onto this stack
    // too.
    m_nav->push(new ServerViewScreen(std::move(screen), m_services, m_nav), title);
}

void ServerViewScreen::popServerView() {
    // Pops only when this screen is on top, so a late call from a screen that is covered or
    // already gone pops nothing else.
    if (m_nav && m_nav->topScreen() == this)
        m_nav->pop();
}

void ServerViewScreen::showAlert(const QString& title, const QString& message) {
    platform::Alert::show(platform::AlertSpec::notice(title, message), {}, window());
}

void ServerViewScreen::askToDeleteServer() {
    platform::AlertSpec spec;
    spec.style = platform::AlertSpec::Style::ActionSheet;
    spec.title = platform::localizedString(QStringLiteral("Are you sure?"));
    spec.buttonTitles = {platform::localizedString(QStringLiteral("Delete")),
                         platform::localizedString(QStringLiteral("Cancel"))};
    spec.destructiveButtonIndex = 0;
    spec.cancelButtonIndex = 1;
    // A weak reference, so the sheet's answer does nothing if the logic is gone by then; only
    // index 0, Delete, deletes the server.
    std::weak_ptr<ServerViewGenericDetailController> logic = m_logic;
    platform::Alert::show(
        spec,
        [logic](const platform::Alert&, int index) {
            if (auto alive = logic.lock(); alive && index == 0)
                alive->deleteServer();
        },
        window());
}

}  // namespace pellam
