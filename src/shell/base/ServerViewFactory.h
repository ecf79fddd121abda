// The seam between the server tabs and the per-computer settings screens: a tab asks the factory
// for the settings screen of a record and pushes what it gets on its navigation stack. The
// settings screens fill the factory in; until they do, a tap that would open them does nothing.
#pragma once

#include <memory>

#include <QString>

class QWidget;

namespace pellam::platform {
class NavigationStack;
}

namespace pellam {

class ServerInfo;

// What a tab asks for: the record the screen edits and, when the tab names one, the screen's
// title ("New Server" for the Manual tab's "+"; empty: the screen chooses its own).
struct ServerViewRequest {
    std::shared_ptr<ServerInfo> server;
    QString title;
    // The text of the tab's back button while the screen is shown ("Cancel" for an unsaved
    // record; empty: the tab's own title).
    QString backButtonTitle;
    // The screen takes the place of the settings screens of an unsaved record on the stack (and
    // of what was pushed above them) instead of stacking on them: a launch URL's new record. When
    // the user has changed something on those screens, the tab asks before it replaces them.
    bool replacesUnsaved = false;
};

class ServerViewFactory {
public:
    virtual ~ServerViewFactory() = default;
    // A new settings screen for the request, to be pushed on nav (which then owns it); nullptr
    // when there is none to show.
    virtual QWidget* createServerView(const ServerViewRequest& request,
                                      platform::NavigationStack& nav) = 0;
    // Whether screen is a settings screen of a record that the store does not know.
    virtual bool showsUnsavedServer(const QWidget* screen) const = 0;
    // Whether the user has changed something on screen, a settings screen (typed, switched).
    virtual bool hasUserEdits(const QWidget* screen) const = 0;
};

}  // namespace pellam
