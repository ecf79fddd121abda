// The computer's settings shown inside a session (the toolbar's options button): the application
// shell makes the screen, and answers with the record as the user left it.
#pragma once

#include "core/session/SessionScreens.h"

class QWidget;

namespace pellam {

class SessionSettingsViews {
public:
    virtual ~SessionSettingsViews() = default;

    // The advanced settings of the session's record, as a child of parent.
    virtual QWidget* createAdvancedSettingsView(QWidget* parent) = 0;
    // The record's settings now.
    virtual SessionFacts currentFacts() const = 0;
};

}  // namespace pellam
