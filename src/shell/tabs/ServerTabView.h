// The list of one server tab on screen: a bar with "Options" and the All/Online control over a
// plain list of rows (text, colour, accessory), with swipe-to-delete. It follows the tab's
// ServerTabDisplay calls and forwards taps to the tab; it decides nothing itself. On screen, the
// list holds the keyboard focus: the arrows walk the rows and Enter taps the one in focus.
#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "platform/widgets/NavigationStack.h"
#include "shell/tabs/ServerTabDisplay.h"

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace pellam {

namespace platform {
class ElidedLabel;
}

class ServerTab;
struct ShellServices;

class ServerTabView : public QWidget, public ServerTabDisplay, public platform::ScreenEvents {
public:
    using OptionsMaker = std::function<QWidget*()>;

    // The view pushes the screens that makeOptions and the services' settings factory build on
    // nav, which holds this view at its root.
    ServerTabView(ServerTab& tab, platform::NavigationStack& nav, ShellServices& services,
                  OptionsMaker makeOptions, QWidget* parent = nullptr);
    ~ServerTabView() override;

    ServerTab& tab() const { return m_tab; }
    // Whether the view's tab is the one on screen; appearance events are ignored while it is not
    // (the tab controller pushes each root before anything is shown).
    void setOnScreenCheck(std::function<bool()> check) { m_isOnScreen = std::move(check); }

    // ServerTabDisplay
    void reloadData() override;
    void beginUpdates() override;
    void endUpdates() override;
    void insertSection(int section) override;
    void deleteSection(int section) override;
    void insertRow(platform::IndexPath path) override;
    void deleteRow(platform::IndexPath path) override;
    void updateRow(platform::IndexPath path) override;
    void openServerView(const ServerViewRequest& request) override;
    void openOptions() override;

    // ScreenEvents
    void screenWillAppear() override;
    void screenDidAppear() override;
    void screenDidDisappear() override;

    // What the list shows, and what a finger would do (tests and keyboard use).
    int shownSectionCount() const { return static_cast<int>(m_sections.size()); }
    int shownRowCount(int section) const;
    QString shownHeader(int section) const;
    QWidget* rowWidget(platform::IndexPath path) const;
    QString shownText(platform::IndexPath path) const;
    void tapRow(platform::IndexPath path);
    void tapAccessory(platform::IndexPath path);
    // Gives the keyboard focus to the row that had it last (or the nearest one), else the first.
    void focusList();
    // Reveals the row's "Delete" button, as a swipe to the left does; false when the row may not
    // be deleted.
    bool swipeRow(platform::IndexPath path);
    QAbstractButton* deleteButton(platform::IndexPath path) const;
    QAbstractButton* segmentButton(int index) const;
    QAbstractButton* optionsButton() const { return m_optionsButton; }

protected:
    platform::NavigationStack& navigation() const { return m_nav; }
    // A widget that can take the list's place under the bar (a subclass's form); shown instead of
    // the list while setListCoverShown(true).
    void setListCover(QWidget* cover);
    void setListCoverShown(bool shown);
    bool isListCoverShown() const;
    // Shows or hides the All/Online control as the tab says and marks the shared selection.
    void updateSegment();

private:
    class RowWidget;
    struct Section {
        QWidget* box = nullptr;
        platform::ElidedLabel* header = nullptr;
        QVBoxLayout* rows = nullptr;
        std::vector<RowWidget*> rowWidgets;
    };

    // Where a settings screen for the request goes on the stack: in place of an unsaved record's
    // screens when the request replaces them, else on top.
    int placeFor(const ServerViewRequest& request) const;
    void showServerView(const ServerViewRequest& request);
    void buildSection(int section);
    RowWidget* buildRow(platform::IndexPath path);
    std::optional<platform::IndexPath> pathOf(const RowWidget* row) const;
    void hideDeleteButtons(const RowWidget* except = nullptr);
    bool rowHasFocus() const;
    // Focus to the row step rows away, across sections; none past either end.
    void focusNextRow(platform::IndexPath from, int step);
    void checkShownRows();
    void updateEmptyText();

    ServerTab& m_tab;
    platform::NavigationStack& m_nav;
    ShellServices& m_services;
    OptionsMaker m_makeOptions;
    QAbstractButton* m_optionsButton;
    QButtonGroup* m_segment;
    QWidget* m_segmentBox;
    QStackedWidget* m_listStack;
    QWidget* m_listCover = nullptr;
    QWidget* m_content;
    QVBoxLayout* m_sectionsLayout;
    QLabel* m_emptyText;
    std::vector<Section> m_sections;
    std::function<bool()> m_isOnScreen;
    platform::IndexPath m_focusedPath;  // the row that had the keyboard focus last
    int m_updateDepth = 0;
    bool m_loaded = false;
};

}  // namespace pellam
