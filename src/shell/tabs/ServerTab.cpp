/*
 * Holds the table logic the tabs share. Each subclass supplies the rows and the records, and the
 * base turns a record into text, colour and accessory. It turns a tap, an accessory tap or a
 * deletion into a store call or a request to the display. Every display call is skipped while no
 * display is set. Store notifications registered through observe call back into the tab and reload
 * the table, and the destructor removes them.
 */
#include "shell/tabs/ServerTab.h"

#include "core/store/ServerInfo.h"
#include "core/store/ServerManager.h"
#include "platform/system/Localize.h"
#include "shell/launch/LaunchUrl.h"
#include "shell/tabs/ServerTabDisplay.h"

namespace pellam {

ServerTab::ServerTab(ServerManager& sm, platform::NotificationCenter& center,
                     ShellServices& services)
    : m_sm(sm), m_services(services), m_center(center) {}

ServerTab::~ServerTab() {
    for (auto id : m_observers) m_center.removeObserver(id);
}

void ServerTab::observe(const char* name, Handler handler) {
    // The observer captures this, so each id must be removed, as the destructor does, before the
    // tab goes away.
    m_observers.push_back(m_center.addObserver(
        QString::fromLatin1(name),
        [this, handler](const platform::Notification& n) { (this->*handler)(n); }));
}

bool ServerTab::onlyReachable() const {
    return m_sm.onlyShowReachable();
}

QString ServerTab::titleForHeader(int) const {
    return {};
}

QString ServerTab::emptyListText() const {
    return platform::localizedString(QStringLiteral("No Computers"));
}

ServerRow ServerTab::rowAt(IndexPath path) const {
    const std::shared_ptr<ServerInfo> server = serverAtIndexPath(path);
    // A path with no record gives an empty row.
    if (!server)
        return {};
    return {textForServer(*server), textColorForServer(*server), accessoryTypeForServer(*server)};
}

QString ServerTab::textForServer(const ServerInfo& server) const {
    return server.name();
}

QColor ServerTab::textColorForServer(const ServerInfo& server) {
    // Companion computers are blue when online and light blue otherwise; all other computers are
    // black when reachable and gray otherwise.
    if (server.serverType() == ServerTypeCompanion)
        return server.isOnline() ? QColor::fromRgbF(0, 0, 1.0) : QColor::fromRgbF(0.5, 0.5, 1.0);
    return server.isReachable() ? QColor(Qt::black) : QColor(Qt::gray);
}

ServerTab::Accessory ServerTab::accessoryTypeForServer(const ServerInfo& server) const {
    if (server.serverType() == ServerTypeManual)
        return Accessory::DetailDisclosureButton;
    // A reachable record that the store knows gets the detail button; for example, a newly found,
    // unsaved computer gets the plain disclosure indicator, because a tap on it opens its settings
    // anyway.
    if (server.isReachable() && m_sm.knowsAboutServer(server))
        return Accessory::DetailDisclosureButton;
    return Accessory::DisclosureIndicator;
}

void ServerTab::didSelectRow(IndexPath path) {
    const std::shared_ptr<ServerInfo> server = serverAtIndexPath(path);
    if (!server)
        return;
    // A known reachable computer connects, while a known unreachable one opens its settings
    // instead.
    if (m_sm.knowsAboutServer(*server)) {
        if (server->isReachable())
            m_services.connectSoon(server);
        else
            accessoryButtonTapped(path);
        return;
    }
    // A newly found computer: its settings, on an unsaved record without a password.
    server->setPassword({});
    if (m_display)
        m_display->openServerView({server, {}, QString::fromLatin1(kCancelTitle)});
}

void ServerTab::accessoryButtonTapped(IndexPath path) {
    const std::shared_ptr<ServerInfo> server = serverAtIndexPath(path);
    // Unknown records never open from the accessory, so they reach their settings only through
    // didSelectRow.
    if (!server || !m_sm.knowsAboutServer(*server) || !m_display)
        return;
    m_display->openServerView({server, {}, {}});
}

bool ServerTab::canDeleteRow(IndexPath path) const {
    if (path.section != 0)
        return false;
    const std::shared_ptr<ServerInfo> server = serverAtIndexPath(path);
    if (!server)
        return false;
    // For example, a reachable Jingle computer cannot be deleted, an unreachable one can, and a
    // computer of any other type always can.
    return server->serverType() != ServerTypeJingle || !server->isReachable();
}

void ServerTab::commitDelete(IndexPath path) {
    // The check runs again so that a commit cannot delete a row that the swipe would not offer.
    if (!canDeleteRow(path))
        return;
    m_sm.deleteServer(serverAtIndexPath(path), ServerManager::DiscoveredTab::Update);
}

int ServerTab::segmentSelection() const {
    return onlyReachable() ? SegmentOnline : SegmentAll;
}

void ServerTab::segmentSelected(int index) {
    // The filter lives in the store, so all tabs share it; the table reloads before the preference
    // is saved.
    m_sm.setOnlyShowReachable(index == SegmentOnline);
    if (m_display)
        m_display->reloadData();
    m_sm.savePrefs();
}

void ServerTab::options() {
    if (m_display)
        m_display->openOptions();
}

void ServerTab::loadView() {
    handleLaunchUrl();
}

void ServerTab::viewWillAppear() {
    if (m_display)
        m_display->reloadData();
}

void ServerTab::handleLaunchUrl() {
    if (!m_services.takeLaunchUrl)
        return;
    // An empty URL means that none is waiting.
    const QUrl url = m_services.takeLaunchUrl();
    if (url.isEmpty())
        return;
    const std::shared_ptr<ServerInfo> unsaved = connectSavedComputer(url, m_sm, m_services);
    // A URL that comes while the settings of another unsaved record are open takes their place:
    // URLs in a row do not pile up screens.
    if (unsaved && m_display)
        m_display->openServerView({unsaved, {}, {}, true});
}

std::shared_ptr<ServerInfo> ServerTab::connectSavedComputer(const QUrl& url, ServerManager& sm,
                                                            const ShellServices& services) {
    std::shared_ptr<ServerInfo> fromUrl = LaunchUrl::serverFromUrl(url);
    // knowsAboutServer's answer doubles as the saved record, and that saved record is the one that
    // gets connected.
    if (const std::shared_ptr<ServerInfo> stored = sm.knowsAboutServer(*fromUrl)) {
        services.connectNow(stored);
        return nullptr;
    }
    return fromUrl;
}

void ServerTab::serverAdded(const platform::Notification&) {
    if (m_display)
        m_display->reloadData();
}

void ServerTab::serverUpdated(const platform::Notification&) {
    if (m_display)
        m_display->reloadData();
}

void ServerTab::serverRemoved(const platform::Notification&) {
    if (m_display)
        m_display->reloadData();
}

}  // namespace pellam
