/*
 * Reads the user name, password, domain and save choice from the record into members, shows them
 * as one table section, and writes them back on an editing end, a Save flip or leaving the screen.
 * For a record with isCindrel() true, the user name and password come from and go to the record's
 * SSH fields instead. In that case the section shows a sign-up row in place of the domain and Save
 * rows. The password travels as a Secret and becomes a QString only to fill the field.
 */
#include "shell/settings/ServerViewPassword.h"

#include <QUrl>

#include "core/store/ServerInfo.h"

namespace pellam {

using platform::Secret;
using platform::TableRow;
using platform::TableSection;

namespace {

// The field shows the secret; the text leaves the field only as a Secret again.
QString shown(const Secret& secret) {
    return QString::fromStdString(secret.text());
}

}  // namespace

bool ServerViewPassword::isCindrel() const {
    return m_si && m_si->computerType() == ComputerTypeCindrel;
}

void ServerViewPassword::setServer(std::shared_ptr<ServerInfo> server) {
    // Marks the page as seen before the base reads the record into the controls.
    if (server)
        server->setHasSeenPasswordPage(true);
    ServerViewGenericDetailController::setServer(std::move(server));
}

std::vector<TableSection> ServerViewPassword::sections() const {
    if (!m_si)
        return {};
    TableSection section;
    section.rows.push_back(
        makeTextField(localized("Username"), UsernameField, m_username, localized("Username")));
    TableRow password = makeTextField(localized("Password"), PasswordField, shown(m_password),
                                      localized("Password"));
    password.secureTextEntry = true;
    password.inputHints |= Qt::ImhHiddenText | Qt::ImhSensitiveData;
    section.rows.push_back(password);
    // Row order is fixed. Index 2 is the sign-up row here, which rowTapped depends on; for other
    // records index 2 is the domain field.
    if (isCindrel()) {
        section.header = localized("Cindrel Login");
        section.footer =
            localized("To get a free account, visit ") + QString::fromLatin1(kCindrelWebAddress);
        section.rows.push_back(
            makeDetailRow(localized("Sign up..."), {}, TableRow::Accessory::None));
        // A default row with no text, not selectable, ends the section.
        TableRow empty;
        empty.selectable = false;
        section.rows.push_back(empty);
    } else {
        section.rows.push_back(
            makeTextField(localized("Domain"), DomainField, m_domain, localized("Domain")));
        section.rows.push_back(makeSwitch(localized("Save Password"), SaveSwitch, m_save));
    }
    return {section};
}

void ServerViewPassword::updateViewFromServer() {
    if (m_si) {
        // Uses the same isCindrel() choice as the write-back, so a record is read from the same
        // fields it is written to.
        m_username = isCindrel() ? m_si->sshUsername() : m_si->username();
        m_password = isCindrel() ? m_si->sshPassword() : m_si->password();
        m_domain = m_si->domain();
        m_save = m_si->shouldSavePassword();
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

bool ServerViewPassword::updateServerFromView() {
    if (!m_si)
        return true;
    m_si->setShouldSavePassword(m_save);
    if (isCindrel()) {
        // With Save off, the typed password is only the temporary password and the saved one is
        // cleared.
        if (m_save) {
            m_si->setSshPassword(m_password);
        } else {
            m_si->setTempSSHPassword(m_password);
            m_si->setSshPassword(Secret());
        }
        m_si->setSshUsername(m_username.trimmed());
    } else {
        if (m_save) {
            m_si->setPassword(m_password);
        } else {
            m_si->setTempPassword(m_password);
            m_si->setPassword(Secret());
        }
        m_si->setUsername(m_username.trimmed());
    }
    // The domain is written for both kinds of record, though the isCindrel() screen shows no
    // domain field.
    m_si->setDomain(m_domain.trimmed());
    return ServerViewGenericDetailController::updateServerFromView();
}

void ServerViewPassword::rowTapped(platform::IndexPath path) {
    // Row 2 is the sign-up row only for isCindrel(); for other records it is the domain field and
    // the tap is ignored. An unset openUrl does nothing.
    if (isCindrel() && path.row == 2 && m_services.openUrl)
        m_services.openUrl(QUrl(QString::fromLatin1(kCindrelSignUpUrl)));
}

void ServerViewPassword::switchChanged(int tag, bool on) {
    if (tag != SaveSwitch)
        return;
    m_save = on;
    updateServerFromView();
}

void ServerViewPassword::textChanged(int tag, const QString& text) {
    switch (tag) {
        case UsernameField:
            m_username = text;
            break;
        case PasswordField:
            m_password = Secret(text.toStdString());
            break;
        case DomainField:
            m_domain = text;
            break;
        default:
            break;
    }
}

void ServerViewPassword::editingEnded(int tag) {
    if (tag == UsernameField)
        m_username = m_username.trimmed();
    else if (tag == DomainField)
        m_domain = m_domain.trimmed();
    else if (tag != PasswordField)
        return;
    updateServerFromView();
}

void ServerViewPassword::passwordsChanged() {
    // A password read at start fills the field unless the user has filled it.
    if (!m_si || !m_password.empty())
        return;
    // Reads the same source updateViewFromServer does; the table reloads only when a password
    // actually arrived.
    m_password = isCindrel() ? m_si->sshPassword() : m_si->password();
    if (!m_password.empty())
        reloadData();
}

void ServerViewPassword::focusMissingField() {
    // Only the user name draws focus; an empty password does not.
    if (m_username.isEmpty())
        focusField(UsernameField);
}

}  // namespace pellam
