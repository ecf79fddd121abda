// The credentials screen ("Identity"): user name, password, domain and "Save Password"; for the
// hosted-desktop computer type the SSH user name and password with a sign-up row. The password is
// kept as typed (never trimmed) and shown as dots; with "Save Password" off it goes only into the
// record's password for this session, so the store never keeps it.
#pragma once

#include "platform/storage/SecretStore.h"
#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewPassword : public ServerViewGenericDetailController {
public:
    enum Tag { UsernameField = 1, PasswordField = 2, DomainField = 3, SaveSwitch = 4 };
    static constexpr const char* kCindrelWebAddress = "www.cindrel.example";
    static constexpr const char* kCindrelSignUpUrl = "https://www.cindrel.example/signup";

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    void setServer(std::shared_ptr<ServerInfo> server) override;
    QString getUniqueID() const override { return QStringLiteral("SVPassword"); }
    QString title() const override { return localized("Identity"); }
    std::vector<platform::TableSection> sections() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;

    void rowTapped(platform::IndexPath path) override;
    void switchChanged(int tag, bool on) override;
    void textChanged(int tag, const QString& text) override;
    void editingEnded(int tag) override;
    void passwordsChanged() override;

protected:
    void focusMissingField() override;

private:
    bool isCindrel() const;

    QString m_username;
    platform::Secret m_password;
    QString m_domain;
    bool m_save = true;
};

}  // namespace pellam
