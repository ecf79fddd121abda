// The root settings screen of one computer: its name, the address and identity screens, the
// advanced settings, and "Save Server" for a record the store does not know yet or "Delete Server"
// (after an "Are you sure?" sheet) for one it keeps.
#pragma once

#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewController : public ServerViewGenericDetailController {
public:
    enum Tag { NameField = 0 };
    // What the address row shows for the hosted-desktop computer type.
    static constexpr const char* kCindrelDomain = "desktop.cindrel.example";

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString getUniqueID() const override { return QStringLiteral("SVControllerDetailID"); }
    QString title() const override;
    std::vector<platform::TableSection> sections() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;
    void connect() override;

    void viewWillDisappear() override;
    void rowTapped(platform::IndexPath path) override;
    void textChanged(int tag, const QString& text) override;
    void editingEnded(int tag) override;
    QString listBackButtonTitle() const override;
    void deleteServer() override;
    void passwordsChanged() override;

    // "Save Server": files the record in the store and goes back to the list.
    void saveNewServer();

    const QString& nameText() const { return m_name; }
    const QString& addressLabel() const { return m_addressLabel; }
    const QString& passwordLabel() const { return m_passwordLabel; }

private:
    enum Row { NameRow, AddressRow, IdentityRow };
    Row rowAt(int index) const;
    bool isCindrel() const;
    // A blank name becomes the record's visible address.
    void saveName();
    // The identity row's value: "Optional" without a password, else whether it is saved.
    QString passwordStateText() const;

    QString m_name;
    QString m_addressLabel;
    QString m_passwordLabel;
};

}  // namespace pellam
