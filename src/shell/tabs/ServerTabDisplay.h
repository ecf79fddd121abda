// What a server tab asks of the list on screen. The tab decides which rows exist and what they
// show; the display only follows its calls (and asks the tab for the rows' contents).
#pragma once

#include "platform/widgets/GroupedTable.h"
#include "shell/base/ServerViewFactory.h"

namespace pellam {

class ServerTabDisplay {
public:
    virtual ~ServerTabDisplay() = default;

    // Shows every section and row afresh.
    virtual void reloadData() = 0;
    // Row-level changes; between beginUpdates and endUpdates they are applied together.
    virtual void beginUpdates() = 0;
    virtual void endUpdates() = 0;
    virtual void insertSection(int section) = 0;
    virtual void deleteSection(int section) = 0;
    virtual void insertRow(platform::IndexPath path) = 0;
    virtual void deleteRow(platform::IndexPath path) = 0;
    // Shows the row's current text, colour and accessory in place.
    virtual void updateRow(platform::IndexPath path) = 0;

    // Pushes the settings screen for the request.
    virtual void openServerView(const ServerViewRequest& request) = 0;
    // Pushes the options screen.
    virtual void openOptions() = 0;
};

}  // namespace pellam
