// The SSH tunnel screen ("SSH Proxy"): the switch that sends the session through an SSH tunnel
// and, while it is on, the SSH user name, password, host and "Save Password". A rendezvous
// computer shows the credentials only. The password is kept as typed and shown as dots.
#pragma once

#include "platform/storage/SecretStore.h"
#include "shell/settings/ServerViewGenericDetailController.h"

namespace pellam {

class ServerViewEncryption : public ServerViewGenericDetailController {
public:
    enum Tag {
        EnabledSwitch = 1,
        UsernameField = 2,
        PasswordField = 3,
        HostField = 4,
        SaveSwitch = 5,
    };

    using ServerViewGenericDetailController::ServerViewGenericDetailController;

    QString getUniqueID() const override { return QStringLiteral("SVEncrypt"); }
    QString title() const override { return localized("SSH Proxy"); }
    std::vector<platform::TableSection> sections() const override;
    bool canConnect() const override;

    void updateViewFromServer() override;
    bool updateServerFromView() override;

    void switchChanged(int tag, bool on) override;
    void textChanged(int tag, const QString& text) override;
    void editingEnded(int tag) override;
    void passwordsChanged() override;

protected:
    void focusMissingField() override;

private:
    bool m_enabled = false;
    QString m_username;
    platform::Secret m_password;
    QString m_host;
    bool m_save = true;
};

}  // namespace pellam
