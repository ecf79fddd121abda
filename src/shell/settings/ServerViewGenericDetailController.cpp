/*
 * Holds the record and the widget pointer for every settings screen, and supplies the
 * record-to-controls and controls-to-record steps that subclasses build on. Calls to the widget go
 * through small helpers that do nothing while no widget is set, so the logic runs without one.
 * setDisplay ties a secret-store observer to the widget's presence. The destructor clears that
 * observer so its callback, which captures this, cannot outlive the object. The write-back saves
 * only a record the store knows, and reports the change through serverChanged whenever that is
 * set.
 */
#include "shell/settings/ServerViewGenericDetailController.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"
#include "platform/system/NotificationCenter.h"
#include "shell/settings/ServerViewDisplay.h"

namespace pellam {

using platform::TableRow;

ServerViewGenericDetailController::ServerViewGenericDetailController(ServerViewServices& services)
    : m_services(services) {}

ServerViewGenericDetailController::~ServerViewGenericDetailController() {
    setDisplay(nullptr);
}

void ServerViewGenericDetailController::setDisplay(ServerViewDisplay* display) {
    m_display = display;
    if (!m_services.store)
        return;
    platform::NotificationCenter& center = m_services.store->notificationCenter();
    // Registers at most once: a second non-null display keeps the existing observer. Without a
    // store, no observer is made at all, though the display is still kept.
    if (display && !m_passwordsObserver) {
        m_passwordsObserver =
            center.addObserver(QString::fromLatin1(kServerPasswordsChanged),
                               [this](const platform::Notification&) { passwordsChanged(); });
    } else if (!display && m_passwordsObserver) {
        // std::exchange empties the member before removal, so a later setDisplay(nullptr) finds
        // nothing to remove.
        center.removeObserver(*std::exchange(m_passwordsObserver, std::nullopt));
    }
}

void ServerViewGenericDetailController::setServer(std::shared_ptr<ServerInfo> server) {
    m_si = std::move(server);
    updateViewFromServer();
}

QString ServerViewGenericDetailController::getUniqueID() const {
    return QStringLiteral("SVGenericDetailID");
}

bool ServerViewGenericDetailController::hasConnectButton() const {
    // No record hides the button; a ServerTypeJingle record shows it only while online.
    return m_si && (m_si->serverType() != ServerTypeJingle || m_si->isOnline());
}

void ServerViewGenericDetailController::updateViewFromServer() {
    reloadData();
}

bool ServerViewGenericDetailController::updateServerFromView() {
    if (!m_si)
        return true;
    if (isKnownToStore())
        m_services.store->saveServer(m_si);
    if (m_services.serverChanged)
        m_services.serverChanged(*m_si);
    return true;
}

void ServerViewGenericDetailController::connect() {
    if (!m_si)
        return;
    // Order matters here. A missing value stops before anything is written, and the record is
    // written back before it is handed to connectToServer, so the session uses the values just
    // typed.
    if (!canConnect()) {
        focusMissingField();
        return;
    }
    if (updateServerFromView() && m_services.connectToServer)
        m_services.connectToServer(m_si);
}

bool ServerViewGenericDetailController::isKnownToStore() const {
    // False without a record or a store; knowsAboutServer answers a pointer, which is non-null
    // when the store keeps the record.
    return m_si && m_services.store && m_services.store->knowsAboutServer(*m_si) != nullptr;
}

void ServerViewGenericDetailController::reloadData() {
    if (m_display)
        m_display->reloadData();
}

void ServerViewGenericDetailController::focusField(int tag) {
    if (m_display)
        m_display->focusField(tag);
}

void ServerViewGenericDetailController::pushServerView(
    std::shared_ptr<ServerViewGenericDetailController> screen) {
    if (m_display)
        m_display->pushServerView(std::move(screen));
}

void ServerViewGenericDetailController::popServerView() {
    if (m_display)
        m_display->popServerView();
}

void ServerViewGenericDetailController::showAlert(const QString& title, const QString& message) {
    if (m_display)
        m_display->showAlert(title, message);
}

void ServerViewGenericDetailController::askToDeleteServer() {
    if (m_display)
        m_display->askToDeleteServer();
}

QString ServerViewGenericDetailController::localized(const char* text) {
    return platform::localizedString(QString::fromUtf8(text));
}

TableRow ServerViewGenericDetailController::makeTextField(const QString& text, int tag,
                                                          const QString& value,
                                                          const QString& placeholder) {
    TableRow row;
    row.kind = TableRow::Kind::TextField;
    row.text = text;
    row.tag = tag;
    row.fieldText = value;
    row.placeholder = placeholder;
    // Field rows turn off auto capitals and word prediction; callers add hints such as hidden text
    // or URL characters with |=.
    row.inputHints = Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText;
    return row;
}

TableRow ServerViewGenericDetailController::makeSwitch(const QString& text, int tag, bool on) {
    TableRow row;
    row.kind = TableRow::Kind::Switch;
    row.text = text;
    row.tag = tag;
    row.switchOn = on;
    // The row itself is not selectable; changes come back through switchChanged with this tag.
    row.selectable = false;
    return row;
}

TableRow ServerViewGenericDetailController::makeDetailRow(const QString& text,
                                                          const QString& detail,
                                                          TableRow::Accessory accessory) {
    TableRow row;
    row.text = text;
    row.detailText = detail;
    row.accessory = accessory;
    return row;
}

}  // namespace pellam
