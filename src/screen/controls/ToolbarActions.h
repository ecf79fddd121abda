// What the toolbar's buttons do outside the toolbar itself: the session view carries them out.
#pragma once

namespace pellam {

class ToolbarActions {
public:
    virtual ~ToolbarActions() = default;

    // The close button: the session ends.
    virtual void closeSession() = 0;
    // The settings of the session's computer, shown over the screen or taken away again (the
    // screen then re-reads the record).
    virtual void showSettings() = 0;
    virtual void hideSettings() = 0;
    // The record's controlsEnabled as it is now (the settings may have changed it).
    virtual bool controlsEnabled() const = 0;
    virtual bool isKeyboardVisible() const = 0;
    virtual void setKeyboardHidden(bool hidden) = 0;
};

}  // namespace pellam
