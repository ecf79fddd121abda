// Alerts and action sheets in the manner of a phone's: a title, a message, titled buttons, a tag,
// a cancel button (the one Escape answers) and a default button (the one Enter answers). The
// answer (the index of the button) goes to the handler once; then the alert goes away by itself.
// Alerts are shown on the main thread. Tests find the alerts on screen with visibleAlerts() and
// answer them with answer().
//
// An alert fits the window it is shown over (the parent's window, else the active window, else
// the screen), whatever its size: it is as wide as its texts need up to that window's width less
// a margin, and as tall as its texts need up to that window's height; a title and message taller
// than that scroll inside the alert above its buttons, which always show. It fits again when
// that window changes size.
#pragma once

#include <functional>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class QBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;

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

    // A notice: a title (may be empty), a message and the one button "OK", which Enter and Escape
    // answer too.
    static AlertSpec notice(const QString& title, const QString& message);
};

class Alert : public QDialog {
public:
    using Handler = std::function<void(const Alert& alert, int buttonIndex)>;

    // Room an alert leaves between itself and the edges of the window it is shown over, and the
    // widest it grows however wide that window is.
    static constexpr int kMargin = 16;
    static constexpr int kMaxWidth = 420;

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
    // The area that holds the title and the message, which scrolls when they are too tall.
    QScrollArea* textArea() const { return m_textArea; }

protected:
    void reject() override;  // Escape and the window's close button
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Alert(const AlertSpec& spec, Handler handler, QWidget* parent);
    ~Alert() override;

    // Sizes and places the alert over its host window (or the screen).
    void fit();
    QRect room() const;

    AlertSpec m_spec;
    Handler m_handler;
    QList<QPushButton*> m_buttons;
    QLabel* m_titleLabel;
    QLabel* m_messageLabel = nullptr;
    QScrollArea* m_textArea;
    QBoxLayout* m_buttonRow;
    QPointer<QWidget> m_host;  // the window the alert is shown over; none: the screen
    bool m_answered = false;
};

}  // namespace pellam::platform
