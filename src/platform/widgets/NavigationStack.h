// A navigation stack in the manner of a phone's navigation controller: screens pushed and popped
// under a bar with the top screen's title, a back button titled after the screen below (or the
// back title that screen chose, such as "Cancel"), and an optional right-hand button per screen.
// Screens that also derive from ScreenEvents hear when they appear and disappear. Long titles are
// elided (a long back title becomes "Back"), so the bar fits any width. The desktop's back keys
// (Escape, Alt+Left) do what the back button does.
#pragma once

#include <functional>
#include <vector>

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QStackedWidget;
class QToolButton;

namespace pellam::platform {

class ElidedLabel;

class ScreenEvents {
public:
    virtual ~ScreenEvents() = default;
    virtual void screenWillAppear() {}
    virtual void screenDidAppear() {}
    virtual void screenWillDisappear() {}
    virtual void screenDidDisappear() {}
};

class NavigationStack : public QWidget {
public:
    explicit NavigationStack(QWidget* parent = nullptr);
    ~NavigationStack() override;

    // Takes ownership of screen and shows it on top.
    void push(QWidget* screen, const QString& title);
    // Removes the top screen (deleted later, so it may pop itself from its own button); nothing
    // at the root.
    void pop();
    void popToRoot();
    // Takes ownership of screen and shows it on top in place of the screen at index and every
    // screen above it, which are deleted later; an index past the top pushes it.
    void replace(int index, QWidget* screen, const QString& title);

    int count() const { return static_cast<int>(m_entries.size()); }
    QWidget* topScreen() const;
    QWidget* screenAt(int index) const;

    void setTitle(QWidget* screen, const QString& title);
    QString title(QWidget* screen) const;
    // The text of the back button while a screen above this one is on top; empty: this title (or
    // "Back" when the title is empty too).
    void setBackButtonTitle(QWidget* screen, const QString& title);
    void setRightButton(QWidget* screen, const QString& title, std::function<void()> action);
    // A disabled right button shows but takes no taps; a new button starts enabled.
    void setRightButtonEnabled(QWidget* screen, bool enabled);

    // What the bar shows now, before eliding.
    QString shownTitle() const;
    QString backButtonTitle() const;  // empty at the root, where there is no back button
    QToolButton* backButton() const { return m_back; }
    QToolButton* rightButton() const { return m_right; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        QWidget* screen;
        QString title;
        QString backTitle;
        QString rightTitle;
        std::function<void()> rightAction;
        bool rightEnabled = true;
    };
    Entry* entryFor(QWidget* screen);
    const Entry* entryFor(QWidget* screen) const;
    void updateBar();
    void fitButtonTitles();

    std::vector<Entry> m_entries;
    QToolButton* m_back;
    ElidedLabel* m_title;
    QToolButton* m_right;
    QHBoxLayout* m_bar;
    QStackedWidget* m_stack;
};

}  // namespace pellam::platform
