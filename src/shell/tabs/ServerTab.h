// The shared behaviour of the three server lists: which rows a tab shows under the All/Online
// filter, how a row looks, what a tap, an accessory tap or a deletion does, and the launch URL that
// the first tab to build its view acts on. A subclass names its list, its title and its
// notifications. Plain logic on the main thread: the list on screen is a ServerTabDisplay.
#pragma once

#include <memory>
#include <vector>

#include <QColor>
#include <QString>

#include "platform/system/NotificationCenter.h"
#include "platform/widgets/GroupedTable.h"
#include "shell/base/ShellServices.h"

namespace pellam {

class ServerInfo;
class ServerManager;
class ServerTabDisplay;

// One row as the list shows it.
struct ServerRow {
    QString text;
    QColor textColor;
    platform::TableRow::Accessory accessory = platform::TableRow::Accessory::None;
};

class ServerTab {
public:
    using Accessory = platform::TableRow::Accessory;
    using IndexPath = platform::IndexPath;

    // The two segments of the filter control.
    enum Segment { SegmentAll = 0, SegmentOnline = 1 };

    static constexpr const char* kNavigationTitle = "Computers";
    static constexpr const char* kOptionsTitle = "Options";
    static constexpr const char* kCancelTitle = "Cancel";

    ServerTab(ServerManager& sm, platform::NotificationCenter& center, ShellServices& services);
    virtual ~ServerTab();
    ServerTab(const ServerTab&) = delete;
    ServerTab& operator=(const ServerTab&) = delete;

    void setDisplay(ServerTabDisplay* display) { m_display = display; }

    // The tab bar's title and image (a resource path).
    virtual QString title() const = 0;
    virtual QString tabImage() const = 0;
    // Whether the All/Online control shows on this tab.
    virtual bool showsSegment() const { return true; }
    // Whether the navigation bar carries the "+" button (newServerOption).
    virtual bool hasAddButton() const { return false; }

    // The table.
    virtual int numberOfSections() { return 1; }
    virtual int numberOfRows(int section) const = 0;
    virtual std::shared_ptr<ServerInfo> serverAtIndexPath(IndexPath path) const = 0;
    virtual QString titleForHeader(int section) const;
    // What the list shows while it has no rows.
    virtual QString emptyListText() const;
    ServerRow rowAt(IndexPath path) const;

    // Row presentation, the same for every tab.
    QString textForServer(const ServerInfo& server) const;
    static QColor textColorForServer(const ServerInfo& server);
    Accessory accessoryTypeForServer(const ServerInfo& server) const;

    // Taps.
    void didSelectRow(IndexPath path);
    void accessoryButtonTapped(IndexPath path);
    // The transparent button over the right end of a row of section 0.
    void tappedEditButton(int row) { accessoryButtonTapped({0, row}); }
    // Swipe-to-delete.
    bool canDeleteRow(IndexPath path) const;
    void commitDelete(IndexPath path);

    // The All/Online control, shared by every tab and kept in the store's onlyShowReachable.
    int segmentSelection() const;
    void segmentSelected(int index);
    void options();

    // Lifecycle of the view.
    void loadView();
    virtual void viewWillAppear();
    virtual void viewDidAppear() {}
    virtual void viewDidDisappear() {}

    // The launch URL waiting in the services, acted on now (loadView calls it; the delegate also
    // calls it on the tab on screen when a URL arrives while the program runs).
    void handleLaunchUrl();
    // When the store has the computer that url names saved, connects it with its saved settings
    // (the URL's credentials never reach a session without the user seeing them on the settings
    // screen) and answers nothing; otherwise answers the URL's new, unsaved record.
    static std::shared_ptr<ServerInfo> connectSavedComputer(const QUrl& url, ServerManager& sm,
                                                            const ShellServices& services);

    // The store's notifications; the base reloads the table.
    virtual void serverAdded(const platform::Notification&);
    virtual void serverUpdated(const platform::Notification&);
    virtual void serverRemoved(const platform::Notification&);

protected:
    using Handler = void (ServerTab::*)(const platform::Notification&);
    void observe(const char* name, Handler handler);
    bool onlyReachable() const;

    ServerManager& m_sm;
    ShellServices& m_services;
    ServerTabDisplay* m_display = nullptr;

private:
    platform::NotificationCenter& m_center;
    std::vector<platform::NotificationCenter::ObserverId> m_observers;
};

}  // namespace pellam
