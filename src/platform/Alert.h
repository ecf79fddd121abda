// Alerts and action sheets in the manner of a phone's: a title, a message, titled buttons, a tag,
// a cancel button (the one Escape answers) and a default button (the one Enter answers). The
// answer (the index of the button) goes to the handler once; then the alert goes away by itself.
// Alerts are shown on the main thread. Tests find the alerts on screen with visibleAlerts() and
// answer them with answer().
#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QPushButton;

namespace pellam::platform {

struct AlertSpec {
    enum class Style { Alert, ActionSheet };
    Style style = Style::Alert;
    QString title;
    QString message;
    QStringList buttonTitles;
    int cancelButtonIndex = -1;       // -1: Escape does nothing
    int defaultButtonIndex = -1;      // -1: Enter does nothing
    int destructiveButtonIndex = -1;  // shown in red
    int tag = 0;
};

class Alert : public QDialog {
public:
    using Handler = std::function<void(const Alert& alert, int buttonIndex)>;

    // Shows a new alert over parent (or as a window of its own) and answers it; the alert deletes
    // itself after the handler has run.
    static Alert* show(const AlertSpec& spec, Handler handler = {}, QWidget* parent = nullptr);
    // The alerts shown and not yet answered, oldest first.
    static QList<Alert*> visibleAlerts();

    const AlertSpec& spec() const { return m_spec; }
    int tag() const { return m_spec.tag; }
    // Answers as if the button at index had been pressed (the handler runs, the alert goes);
    // nothing when it was answered already or index names no button.
    void answer(int buttonIndex);
    // Sets the title while shown (a progress sheet's title follows the progress).
    void setTitle(const QString& title);
    QPushButton* button(int index) const;

protected:
    void reject() override;  // Escape and the window's close button

private:
    Alert(const AlertSpec& spec, Handler handler, QWidget* parent);
    ~Alert() override;

    AlertSpec m_spec;
    Handler m_handler;
    QList<QPushButton*> m_buttons;
    QLabel* m_titleLabel;
    bool m_answered = false;
};

}  // namespace pellam::platform
