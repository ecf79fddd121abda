/*
 * Drives the top settings screen for one server record: name, address and identity rows, a row to
 * the Advanced screen and a Save or Delete button. Whether the record is already in the store
 * decides the title, the button and the back-button title. The name is typed into m_name and
 * written to the record when editing ends or the screen goes away. Save, delete and connect go
 * through the store in m_services and then leave the screen.
 */
#include "shell/settings/ServerViewController.h"

#include <QColor>

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "shell/settings/ServerViewAddress.h"
#include "shell/settings/ServerViewAdvancedController.h"
#include "shell/settings/ServerViewPassword.h"

namespace pellam {

using platform::TableRow;
using platform::TableSection;

namespace {

constexpr char kRedButtonImage[] = ":/images/redbutton.svg";
// The button is the third section; the Advanced row is the second.
constexpr int kButtonSection = 2;

}  // namespace

bool ServerViewController::isCindrel() const {
    return m_si && m_si->computerType() == ComputerTypeCindrel;
}

QString ServerViewController::title() const {
    return m_si && isKnownToStore() ? m_si->name() : localized("New Server");
}

// Maps a row of the first section to its role, since a Jingle server has no address row: index 1
// gives IdentityRow for Jingle and AddressRow otherwise.
ServerViewController::Row ServerViewController::rowAt(int index) const {
    const bool hasAddress = m_si && m_si->serverType() != ServerTypeJingle;
    if (index == 0)
        return NameRow;
    if (index == 1 && hasAddress)
        return AddressRow;
    return IdentityRow;
}

std::vector<TableSection> ServerViewController::sections() const {
    if (!m_si)
        return {};
    const bool known = isKnownToStore();
    TableSection info;
    info.header = m_si->serverType() == ServerTypeCompanion
                      ? localized("%1 Information").arg(m_si->computerTypeFriendlyName())
                      : localized("Server Information");
    TableRow name = makeTextField(localized("Name"), NameField, m_name, localized("Description"));
    // A Cindrel record's name is set from its type in updateViewFromServer, so the field is grey
    // and cannot be edited.
    name.enabled = !isCindrel();
    name.textColor = isCindrel() ? QColor(Qt::gray) : QColor(Qt::black);
    info.rows.push_back(name);
    if (m_si->serverType() != ServerTypeJingle) {
        TableRow address = makeDetailRow(
            localized("Address"), m_addressLabel,
            isCindrel() ? TableRow::Accessory::None : TableRow::Accessory::DisclosureIndicator);
        address.selectable = !isCindrel();
        info.rows.push_back(address);
    }
    info.rows.push_back(makeDetailRow(localized("Identity"), m_passwordLabel,
                                      TableRow::Accessory::DisclosureIndicator));

    TableSection advanced;
    advanced.rows.push_back(
        makeDetailRow(localized("Advanced"), {}, TableRow::Accessory::DisclosureIndicator));

    TableSection button;
    TableRow save;
    save.kind = TableRow::Kind::Button;
    // A stored record gets a white Delete button on the red image; a new one gets a Save button
    // and the setup footer.
    if (known) {
        save.text = localized("Delete Server");
        save.textColor = Qt::white;
        save.buttonImage = QString::fromLatin1(kRedButtonImage);
    } else {
        save.text = localized("Save Server");
        save.textColor = Qt::black;
        const QString website = ServerInfo::getFriendlyURL();
        if (!website.isEmpty())
            button.footer = localized("For setup and usage tips, please visit %1").arg(website);
    }
    button.rows.push_back(save);
    return {info, advanced, button};
}

void ServerViewController::updateViewFromServer() {
    if (m_si) {
        // For Cindrel the name is forced to the type's friendly name and written to the record at
        // once, and the identity row shows the SSH user name instead of the password state.
        if (isCindrel()) {
            m_name = m_si->computerTypeFriendlyName();
            m_si->setName(m_name);
            m_addressLabel = QString::fromLatin1(kCindrelDomain);
            m_passwordLabel =
                m_si->sshUsername().isEmpty() ? localized("Required") : m_si->sshUsername();
        } else {
            m_name = m_si->name();
            if (m_si->isBonjour())
                m_addressLabel = localized("Automatic");
            else if (m_si->address().isEmpty())
                m_addressLabel.clear();
            else
                m_addressLabel = ServerInfo::addressWithPort(m_si->address(), m_si->port());
            m_passwordLabel = passwordStateText();
        }
    }
    ServerViewGenericDetailController::updateViewFromServer();
}

QString ServerViewController::passwordStateText() const {
    using State = ServerManager::PasswordState;
    // Without a store the state comes from the record alone: an empty password is None and any
    // other is Saved; Saving and NotSaved come only from the store.
    const State state = m_services.store ? m_services.store->passwordState(*m_si)
                        : m_si->password().empty() ? State::None
                                                   : State::Saved;
    switch (state) {
        case State::None:
            return localized("Optional");
        case State::Saved:
            return localized("Saved");
        case State::Saving:
            return localized("Saving...");
        case State::NotSaved:
            return localized("Not Saved");
    }
    // Reached only for a state value outside the four cases.
    return {};
}

void ServerViewController::passwordsChanged() {
    // Cindrel is skipped because its identity label shows the SSH user name, not the password
    // state.
    if (!m_si || isCindrel())
        return;
    m_passwordLabel = passwordStateText();
    reloadData();
}

bool ServerViewController::updateServerFromView() {
    if (!m_si)
        return true;
    m_si->setName(m_name);
    return ServerViewGenericDetailController::updateServerFromView();
}

void ServerViewController::textChanged(int tag, const QString& text) {
    if (tag == NameField)
        m_name = text;
}

void ServerViewController::editingEnded(int tag) {
    if (tag != NameField)
        return;
    m_name = m_name.trimmed();
    updateServerFromView();
}

void ServerViewController::viewWillDisappear() {
    // Commits a name still being typed before the screen is left.
    editingEnded(NameField);
    ServerViewGenericDetailController::viewWillDisappear();
}

QString ServerViewController::listBackButtonTitle() const {
    return isKnownToStore() ? localized("Servers") : localized("Cancel");
}

void ServerViewController::saveName() {
    // A blank name is replaced by the record's visible address, so a saved or connected server is
    // not left without a name.
    if (m_si && m_name.trimmed().isEmpty()) {
        m_name = m_si->visibleAddress();
        m_si->setName(m_name);
    }
}

void ServerViewController::connect() {
    saveName();
    ServerViewGenericDetailController::connect();
}

void ServerViewController::saveNewServer() {
    if (!m_si || !m_services.store)
        return;
    saveName();
    // Written trimmed, since m_name may still hold surrounding blanks when editing has not ended.
    m_si->setName(m_name.trimmed());
    // On a failed save the screen stays open and shows the store's reason, or the port message
    // when the store gives none.
    if (!m_services.store->saveServer(m_si)) {
        const QString why = m_services.store->whyNothingIsSaved();
        showAlert(localized("Cannot Save Server"),
                  why.isEmpty() ? localized("The port must be a number from 1 to 65535.") : why);
        return;
    }
    popServerView();
}

void ServerViewController::deleteServer() {
    if (!m_si || !m_services.store)
        return;
    m_services.store->deleteServer(m_si, ServerManager::DiscoveredTab::Unchanged);
    // The record is dropped before leaving, so later calls on this screen find no record and
    // return early.
    m_si.reset();
    popServerView();
}

void ServerViewController::rowTapped(platform::IndexPath path) {
    if (!m_si)
        return;
    if (path.section == 1) {
        // A new Advanced screen is made for each tap, so it reads the session state anew.
        auto advanced = std::make_shared<ServerViewAdvancedController>(m_services);
        advanced->setServer(m_si);
        pushServerView(advanced);
        return;
    }
    if (path.section == kButtonSection) {
        if (isKnownToStore()) {
            askToDeleteServer();
        } else {
            saveNewServer();
        }
        return;
    }
    // Rows of section 0 are resolved through rowAt, since the address row may be absent.
    switch (rowAt(path.row)) {
        case NameRow:
            focusField(NameField);
            break;
        case AddressRow:
            // A Cindrel address row is not selectable, and this check also keeps a tap on it from
            // opening the address screen.
            if (!isCindrel()) {
                auto address = std::make_shared<ServerViewAddress>(m_services);
                address->setServer(m_si);
                pushServerView(address);
            }
            break;
        case IdentityRow: {
            auto identity = std::make_shared<ServerViewPassword>(m_services);
            identity->setServer(m_si);
            pushServerView(identity);
            break;
        }
    }
}

}  // namespace pellam
