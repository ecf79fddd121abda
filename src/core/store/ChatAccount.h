// The chat account of the rendezvous service as the server store keeps it: the user name, the
// password and whether the password is kept in the secret store. The store loads and saves it
// with its preferences; the rendezvous manager and the sign-in view read and change it.
//
// The password in use is what the form holds; the one the secret store keeps is the last that
// signed in for the account named now (a password the server refused is never kept, and the one
// that worked before stays).
#pragma once

#include <QString>

#include "platform/storage/SecretStore.h"

namespace pellam {

class ChatAccount {
public:
    const QString& jingleUsername() const { return m_username; }
    void setJingleUsername(QString username) { m_username = std::move(username); }
    const platform::Secret& jinglePassword() const { return m_password; }
    void setJinglePassword(platform::Secret password) { m_password = std::move(password); }
    bool jingleSavePassword() const { return m_savePassword; }
    void setJingleSavePassword(bool save) { m_savePassword = save; }

    // A sign-in as username with password succeeded (or the secret store held it for username).
    void setSignedInPassword(QString username, platform::Secret password) {
        m_signedInUsername = std::move(username);
        m_signedInPassword = std::move(password);
    }
    // The password that signed in last for the user name of now; empty when none did.
    platform::Secret signedInPassword() const {
        return m_signedInUsername == m_username ? m_signedInPassword : platform::Secret();
    }

private:
    QString m_username;
    platform::Secret m_password;
    bool m_savePassword = true;
    QString m_signedInUsername;
    platform::Secret m_signedInPassword;
};

}  // namespace pellam
