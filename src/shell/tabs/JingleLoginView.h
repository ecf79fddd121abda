// The sign-in form of the Internet tab: the chat account's address and password, "Save Password",
// and the "Privacy Policy" row. It shows the rendezvous manager's account when it is made and
// copies every finished edit back into the manager, after which the store saves its preferences
// (the secret store keeps the password that last signed in, only while "Save Password" is on; a
// password only typed is not kept). The address is trimmed of blanks; the password is kept exactly
// as typed. Main thread; plain logic, shown by the tab's display.
#pragma once

#include <vector>

#include "platform/storage/SecretStore.h"
#include "platform/widgets/GroupedTable.h"

namespace pellam {

class JingleServerTab;
class ServerManager;

namespace rendezvous {
class JingleManager;
struct SignInFailure;
}  // namespace rendezvous

class JingleLoginView {
public:
    enum Tag { UsernameField = 1, PasswordField = 2, SaveSwitch = 3, PrivacyRow = 4 };

    static constexpr const char* kHeader = "Sign into your chat account";
    static constexpr const char* kFooter =
        "Your computer must be running Pellam Connect and signed into the same chat account.";
    static constexpr const char* kUsernamePlaceholder = "name@example.org";

    JingleLoginView(JingleServerTab& jst, ServerManager& sm, rendezvous::JingleManager& jm);

    std::vector<platform::TableSection> sections() const;

    // Copies the form into the manager and has the store save its preferences.
    void updateSettings();
    void hideKeyboard();

    // The alerts of a failed sign-in, of a lost sign-in and of missing credentials. A connection
    // error says what refused to go on when the failure names it (the CA file, the server's name,
    // a certificate, STARTTLS, the server's SCRAM signature, its stream or the address it bound),
    // otherwise it asks the user to check the Internet connection.
    void loginError();
    void connectionError(const rendezvous::SignInFailure& failure);
    // A signed-in session ended unasked: the connection was lost, or the account signed in
    // elsewhere.
    void signedOutError(const rendezvous::SignInFailure& failure);
    void noCredentialsError();

    // The user's actions, by row tag (the privacy row pushes the privacy statement).
    void textChanged(int tag, const QString& text);
    void textFieldDidEndEditing(int tag);
    void switchChanged(bool on);
    void rowTapped(int tag);
    // The store's passwords changed: the chat password read at start fills an empty password
    // field of the same account.
    void passwordsChanged();

    const QString& usernameText() const { return m_username; }
    const platform::Secret& passwordText() const { return m_password; }
    bool saveSwitchOn() const { return m_save; }

private:
    void showAlert(const QString& title, const QString& message, bool focusUsernameAfter);

    JingleServerTab& m_jst;
    ServerManager& m_sm;
    rendezvous::JingleManager& m_jm;
    QString m_username;
    platform::Secret m_password;
    bool m_save;
};

}  // namespace pellam
