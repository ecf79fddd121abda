// The widget of one settings screen: a grouped table that shows its logic's sections, with the
// logic's title and "Connect" button in the navigation bar. It forwards appearance, taps, switches,
// edits and the slider to the logic by the row's tag, and does what the logic asks (reload, focus,
// push, pop, alerts, the delete sheet). The logic outlives the widget when another screen keeps
// it (the Advanced screen keeps its sub-screens).
#pragma once

#include <memory>

#include <QWidget>

#include "platform/widgets/GroupedTable.h"
#include "platform/widgets/NavigationStack.h"
#include "shell/settings/ServerViewDisplay.h"

namespace pellam {

class ServerViewGenericDetailController;
struct ServerViewServices;

class ServerViewScreen : public QWidget, public platform::ScreenEvents, public ServerViewDisplay {
public:
    // nav is the stack the screen is pushed on (sub-screens go there too); nullptr for a screen
    // shown over a session, which pushes nothing.
    ServerViewScreen(std::shared_ptr<ServerViewGenericDetailController> logic,
                     ServerViewServices& services, platform::NavigationStack* nav,
                     QWidget* parent = nullptr);
    ~ServerViewScreen() override;

    ServerViewGenericDetailController& logic() const { return *m_logic; }
    platform::GroupedTable& table() const { return *m_table; }
    // Whether the user has typed into a field, or moved a switch or the slider, of this screen.
    bool hasUserEdits() const { return m_hasUserEdits; }

    // ScreenEvents
    void screenWillAppear() override;
    void screenDidAppear() override;
    void screenWillDisappear() override;
    void screenDidDisappear() override;

    // ServerViewDisplay
    void reloadData() override;
    void focusField(int tag) override;
    void pushServerView(std::shared_ptr<ServerViewGenericDetailController> screen) override;
    void popServerView() override;
    void showAlert(const QString& title, const QString& message) override;
    void askToDeleteServer() override;

private:
    int tagAt(platform::IndexPath path) const;
    void updateBar();

    std::shared_ptr<ServerViewGenericDetailController> m_logic;
    ServerViewServices& m_services;
    platform::NavigationStack* m_nav;
    platform::GroupedTable* m_table;
    bool m_hasUserEdits = false;
};

}  // namespace pellam
