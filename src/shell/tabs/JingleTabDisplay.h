// What the Internet tab's logic (JingleServerTab and its sign-in form, JingleLoginView) asks of the
// widgets on screen, beyond the list rows of ServerTabDisplay.
#pragma once

#include <functional>

#include <QString>

#include "platform/widgets/Alert.h"

namespace pellam {

class JingleTabDisplay {
public:
    virtual ~JingleTabDisplay() = default;

    // Puts the sign-in form over the list or takes it away (the All/Online control follows the
    // tab's showsSegment()).
    virtual void setLoginViewShown(bool shown) = 0;
    // Shows the form's sections afresh.
    virtual void reloadLoginView() = 0;
    // The dimming status overlay with its spinner and message: fades in (0.2 s) or out (0.35 s).
    virtual void showStatus(const QString& message) = 0;
    virtual void hideStatus() = 0;
    // The navigation bar's right button ("Sign In" / "Cancel" / "Sign Out").
    virtual void showRefreshButton(const QString& title, bool enabled) = 0;
    // Puts the focus into the form's text field with this tag; or takes it out of both fields.
    virtual void focusLoginField(int tag) = 0;
    virtual void hideKeyboard() = 0;
    // Shows an alert; dismissed runs after it was answered.
    virtual void showAlert(const platform::AlertSpec& spec, std::function<void()> dismissed) = 0;
    // Pushes the privacy statement on the tab's navigation stack.
    virtual void openPrivacyView() = 0;
};

}  // namespace pellam
