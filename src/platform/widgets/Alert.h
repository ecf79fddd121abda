// Alerts and action sheets in the manner of a phone's: a title, a message, titled buttons, a tag,
// a cancel button (the one Escape answers) and a default button (the one Enter answers). The
// answer (the index of the button) goes to the handler once; then the alert goes away by itself.
// Alerts are shown on the main thread. Tests find the alerts on screen with visibleAlerts() and
// answer them with answer().
//
// An alert is a sheet drawn inside the window it is shown over (the parent's window, else the
// application's window), under every shell and window manager: never a window of its own. While
// it shows, the window's content is dimmed and takes no touch, click or key; the keyboard's focus
// is in the alert and goes back where it was once the alert is answered. The alert fits that
// window whatever its size: it is as wide as its texts need up to the window's width less a
// margin, and as tall as its texts need up to the window's height less the margins; a title and
// message taller than that scroll inside the alert above its buttons, which always show. It fits
// again when the window changes size. An alert shown before the application has a window waits,
// and appears over the window once the application names one; an alert shown over a widget goes
// with it.
#pragma once

#include <functional>

#include <QFrame>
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

class Alert : public QFrame {
public:
    using Handler = std::function<void(const Alert& alert, int buttonIndex)>;

    // Room an alert leaves between itself and the edges of the window it is shown over, and the
    // widest it grows however wide that window is.
    static constexpr int kMargin = 16;
    static constexpr int kMaxWidth = 420;

    // Shows a new alert over parent's window (over the application's window without a parent)
    // and answers it; the alert deletes itself after the handler has run, or with parent.
    static Alert* show(const AlertSpec& spec, Handler handler = {}, QWidget* parent = nullptr);
    // The alerts shown and not yet answered, oldest first (those waiting for a window too).
    static QList<Alert*> visibleAlerts();
    // The window that alerts without a parent are drawn in; the alerts that waited for one appear
    // in it now. None: later alerts without a parent wait again.
    static void setApplicationWindow(QWidget* window);

    const AlertSpec& spec() const { return m_spec; }
    int tag() const { return m_spec.tag; }
    // The window the alert is drawn in; none while it waits for one.
    QWidget* hostWindow() const { return m_host; }
    // Answers as if the button at index had been pressed (the handler runs, the alert goes);
    // nothing when it was answered already or index names no button.
    void answer(int buttonIndex);
    // Sets the title while shown.
    void setTitle(const QString& title);
    QPushButton* button(int index) const;
    // The area that holds the title and the message, which scrolls when they are too tall.
    QScrollArea* textArea() const { return m_textArea; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;  // as Escape
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // What the alert lies on: a cover over the whole window that dims it and takes its input.
    class Cover;

    Alert(const AlertSpec& spec, Handler handler);
    ~Alert() override;

    // Draws the alert in window, over everything in it, and takes the keyboard's focus.
    void showIn(QWidget* window);
    Cover* cover() const;
    // Sizes and places the alert on its cover, inside the cover's margins.
    void fit();

    AlertSpec m_spec;
    Handler m_handler;
    QList<QPushButton*> m_buttons;
    QLabel* m_titleLabel;
    QLabel* m_messageLabel = nullptr;
    QScrollArea* m_textArea;
    QBoxLayout* m_buttonRow;
    QPointer<QWidget> m_host;           // the window the alert is drawn in; none: waiting
    QPointer<QWidget> m_previousFocus;  // where the focus was in that window
    bool m_answered = false;
};

}  // namespace pellam::platform
