// The logic shared by every per-computer settings screen: it reads the record into its controls
// when the screen appears and writes them back when the screen goes, and the write-back saves the
// record only when the store already knows it (an unsaved record changes in memory only, until
// "Save Server"). Subclasses describe their rows as table sections, keep the values of their
// controls, and answer the user's taps, switches and edits, which their widget forwards by the
// row's tag. No widget here: tests drive the logic through the same calls.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "platform/widgets/GroupedTable.h"
#include "shell/settings/ServerViewServices.h"

namespace pellam {

class ServerInfo;
class ServerViewDisplay;

class ServerViewGenericDetailController {
public:
    explicit ServerViewGenericDetailController(ServerViewServices& services);
    virtual ~ServerViewGenericDetailController();
    ServerViewGenericDetailController(const ServerViewGenericDetailController&) = delete;
    ServerViewGenericDetailController& operator=(const ServerViewGenericDetailController&) = delete;

    // The widget on screen for this logic, or nullptr while none is. While one is, the screen
    // hears when the store's passwords change (passwordsChanged).
    void setDisplay(ServerViewDisplay* display);
    // Forgets the widget when it is still the one on screen.
    void releaseDisplay(const ServerViewDisplay* display) {
        if (m_display == display)
            setDisplay(nullptr);
    }

    // Takes the record to edit (shared with whoever opened the screen: the store's lists, a tab's
    // new record, the session controller) and reads it into the controls.
    virtual void setServer(std::shared_ptr<ServerInfo> server);
    const std::shared_ptr<ServerInfo>& server() const { return m_si; }

    virtual QString getUniqueID() const;
    virtual QString title() const = 0;
    virtual std::vector<platform::TableSection> sections() const = 0;
    // "Connect" at the right of the bar, except for a rendezvous computer that is offline.
    virtual bool hasConnectButton() const;
    virtual bool canConnect() const { return true; }

    // Record to controls; the base shows them again.
    virtual void updateViewFromServer();
    // Controls to record, then a save when the store knows the record, and the session controller
    // hears of the change (serverChanged). False when a value was refused (the user has been
    // told; the record keeps its old value).
    virtual bool updateServerFromView();
    // "Connect": with canConnect(), writes the record back and connects it; otherwise the focus
    // goes to the missing field.
    virtual void connect();

    // What the screen hears and forwards.
    virtual void viewWillAppear() { updateViewFromServer(); }
    virtual void viewDidAppear() { focusMissingField(); }
    virtual void viewWillDisappear() { updateServerFromView(); }
    virtual void rowTapped(platform::IndexPath) {}
    virtual void switchChanged(int /*tag*/, bool /*on*/) {}
    virtual void textChanged(int /*tag*/, const QString& /*text*/) {}
    virtual void editingEnded(int /*tag*/) {}
    virtual void sliderChanged(int /*tag*/, int /*value*/) {}
    // The back title of the list below this screen, when the screen chooses one.
    virtual QString listBackButtonTitle() const { return {}; }
    // The answer "Delete" of the sheet that askToDeleteServer() shows.
    virtual void deleteServer() {}

    // Whether the store keeps this record (or its twin) in its saved lists.
    bool isKnownToStore() const;
    // The secret store answered: passwords read at start reached the records, or a password was
    // kept or refused. A screen that shows a password, or whether it is saved, shows it again; a
    // field the user has filled keeps what was typed.
    virtual void passwordsChanged() {}

protected:
    virtual void focusMissingField() {}
    void reloadData();
    void focusField(int tag);
    void pushServerView(std::shared_ptr<ServerViewGenericDetailController> screen);
    void popServerView();
    void showAlert(const QString& title, const QString& message);
    void askToDeleteServer();

    // A user-visible text, marked for translation.
    static QString localized(const char* text);
    // A text field row of the settings screens: the text shown right of the row's title.
    static platform::TableRow makeTextField(const QString& text, int tag, const QString& value,
                                            const QString& placeholder);
    static platform::TableRow makeSwitch(const QString& text, int tag, bool on);
    static platform::TableRow makeDetailRow(const QString& text, const QString& detail,
                                            platform::TableRow::Accessory accessory);

    ServerViewServices& m_services;
    std::shared_ptr<ServerInfo> m_si;

private:
    ServerViewDisplay* m_display = nullptr;
    std::optional<uint64_t> m_passwordsObserver;
};

}  // namespace pellam
