// What a settings screen's logic asks of the widget that shows it. The logic
// (ServerViewGenericDetailController and its subclasses) decides; the widget (ServerViewScreen)
// only does what it is told here and forwards the user's actions back.
#pragma once

#include <memory>

#include <QString>

namespace pellam {

class ServerViewGenericDetailController;

class ServerViewDisplay {
public:
    virtual ~ServerViewDisplay() = default;

    // Shows sections() again (and the title and buttons that go with them).
    virtual void reloadData() = 0;
    // Puts the focus into the text field of the row with this tag.
    virtual void focusField(int tag) = 0;
    // Pushes the screen of another settings model on this screen's navigation stack.
    virtual void pushServerView(std::shared_ptr<ServerViewGenericDetailController> screen) = 0;
    // Takes this screen off its navigation stack (back to the screen below).
    virtual void popServerView() = 0;
    // An alert with one "OK" button.
    virtual void showAlert(const QString& title, const QString& message) = 0;
    // The "Are you sure?" sheet with "Cancel" and the destructive "Delete"; "Delete" calls the
    // screen's deleteServer().
    virtual void askToDeleteServer() = 0;
};

}  // namespace pellam
