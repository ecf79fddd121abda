/*
 * Keeps the SSH tunnel screen's switch, credentials and save choice in members, builds its rows
 * from them, and writes them into the record's SSH fields. Typing changes only the members. The
 * record is written when a field's editing ends, when a switch flips, or when the screen goes (the
 * base's viewWillDisappear). canConnect and focusMissingField together make connect stop at an
 * empty password or user name while the record has SSH on. passwordsChanged fills an empty
 * password field once the secret store answers.
 */
#include "shell/settings/ServerViewEncryption.h"

#include "core/store/ServerInfo.h"

namespace pellam {

using platform::Secret;
using platform::TableRow;
using platform::TableSection;

// No record gives no rows. A ServerTypeJingle record always gets its user name, password and Save
// rows, with no tunnel switch and no host. Any other type starts with the tunnel switch and adds
// user name, password, host and Save only while m_enabled is on, so flipping the switch changes
// the row count.
std::vector<TableSection> ServerViewEncryption::sections() const {
    if (!m_si)
        return {};
    TableRow username =
        makeTextField(localized("Username"), UsernameField, m_username, localized("Required"));
    TableRow password =
        makeTextField(localized("Password"), PasswordField,
                      QString::fromStdString(m_password.text()), localized("Required"));
    password.secureTextEntry = true;
    password.inputHints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
    TableRow host = makeTextField(localized("Host"), HostField, m_host, localized("Optional"));
    host.inputHints |= Qt::ImhUrlCharactersOnly;
    TableRow save = makeSwitch(localized("Save Password"), SaveSwitch, m_save);

    TableSection section;
    if (m_si->serverType() == ServerTypeJingle) {
        section.rows = {username, password, save};
    } else {
        section.rows.push_back(makeSwitch(localized("SSH Proxy"), EnabledSwitch, m_enabled));
        if (m_enabled)
            section.rows.insert(section.rows.end(), {username, password, host, save});
    }
    return {section};
}

// Reads sshEnabled from the record, not from the switch. For example, SSH on with an empty
// password gives false, and connect then focuses a field instead of connecting.
bool ServerViewEncryption::canConnect() const {
    return !(m_si && m_si->sshEnabled()) || !m_password.empty();
}

void ServerViewEncryption::passwordsChanged() {
    // A password read at start fills the field unless the user has filled it.
    if (!m_si || !m_password.empty())
        return;
    m_password = m_si->sshPassword();
    if (!m_password.empty())
        reloadData();
}

void ServerViewEncryption::focusMissingField() {
    if (!m_si || !m_si->sshEnabled())
        return;
    // An unset callback counts as a correct password; a wrong one sends the user back to the first
    // field, the user name.
    const bool wrongPassword = m_services.incorrectSSHPassword && m_services.incorrectSSHPassword();
    if (m_username.isEmpty() || wrongPassword)
        focusField(UsernameField);
    else if (m_password.empty())
        focusField(PasswordField);
}

void ServerViewEncryption::updateViewFromServer() {
    if (m_si) {
        m_save = m_si->shouldSaveSSHPassword();
        m_enabled = m_si->sshEnabled();
        m_username = m_si->sshUsername();
        m_password = m_si->sshPassword();
        m_host = m_si->sshHost();
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewEncryption::updateServerFromView() {
    if (!m_si)
        return true;
    m_si->setShouldSaveSSHPassword(m_save);
    // With Save off, the typed password goes only into the temporary SSH password and the saved
    // SSH password is cleared.
    if (m_save) {
        m_si->setSshPassword(m_password);
    } else {
        m_si->setTempSSHPassword(m_password);
        m_si->setSshPassword(Secret());
    }
    m_si->setSshEnabled(m_enabled);
    m_si->setSshUsername(m_username.trimmed());
    m_si->setSshHost(m_host.trimmed());
    return ServerViewGenericDetailController::updateServerFromView();
}

void ServerViewEncryption::switchChanged(int tag, bool on) {
    if (tag == SaveSwitch) {
        m_save = on;
        // Flipping Save writes back at once, since no editing end follows a switch.
        updateServerFromView();
    } else if (tag == EnabledSwitch) {
        m_enabled = on;
        m_username = m_username.trimmed();
        m_host = m_host.trimmed();
        updateServerFromView();
        // Rows appear or vanish with the tunnel switch, so the table has to be rebuilt.
        reloadData();
    }
}

void ServerViewEncryption::textChanged(int tag, const QString& text) {
    switch (tag) {
        case UsernameField:
            m_username = text;
            break;
        case PasswordField:
            m_password = Secret(text.toStdString());
            break;
        case HostField:
            m_host = text;
            break;
        default:
            break;
    }
}

// The password is never trimmed; tags other than the three fields write nothing.
void ServerViewEncryption::editingEnded(int tag) {
    if (tag == UsernameField)
        m_username = m_username.trimmed();
    else if (tag == HostField)
        m_host = m_host.trimmed();
    else if (tag != PasswordField)
        return;
    updateServerFromView();
}

}  // namespace pellam
