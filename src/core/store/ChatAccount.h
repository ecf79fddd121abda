// The chat account of the rendezvous service as the server store keeps it: the user name, the
// password and whether the password is kept in the secret store. The store loads and saves it
// with its preferences; the rendezvous manager and the sign-in view read and change it.
#pragma once

#include <QString>

#include "platform/SecretStore.h"

namespace pellam {

class ChatAccount {
public:
    const QString& jingleUsername() const { return m_username; }
    void setJingleUsername(QString username) { m_username = std::move(username); }
    const platform::Secret& jinglePassword() const { return m_password; }
    void setJinglePassword(platform::Secret password) { m_password = std::move(password); }
    bool jingleSavePassword() const { return m_savePassword; }
    void setJingleSavePassword(bool save) { m_savePassword = save; }

private:
    QString m_username;
    platform::Secret m_password;
    bool m_savePassword = true;
};

}  // namespace pellam
