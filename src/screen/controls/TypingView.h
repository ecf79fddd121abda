// The typing side of the session view: the invisible text field that the keyboard types into
// (TypingModel turns its changes into keys), the text toolbar above the keyboard with the echo of
// what was typed and a Compose button, and the compose box, in which a whole text is written
// locally and sent with Send. Keys that edit nothing (arrows, Escape, function keys, shortcuts)
// typed into the field go to the screen view, which sends them as named keys.
#pragma once

#include <QObject>
#include <QPlainTextEdit>
#include <QPointer>
#include <QRect>

class QLineEdit;
class QToolButton;
class QWidget;

namespace pellam {

class TypingModel;

class TypingView : public QObject {
    Q_OBJECT

public:
    TypingView(TypingModel& model, QWidget* sessionView);
    ~TypingView() override;

    bool visible() const { return m_visible; }
    void toggleKeyboard();
    // Toggles only when the wanted state differs.
    void setKeyboardHidden(bool hidden);
    void clearDisplayedText();

    bool isComposingText() const { return m_isComposingText; }
    void toggleComposeText();
    void sendComposedText();
    void clearComposedText();

    // The strip at the bottom that the text toolbar and the platform's keyboard cover.
    int keyboardStripHeight() const;
    // The platform's keyboard now covers rect, in the window's coordinates (empty: none, or not
    // known). The toolbar moves to stay on the keyboard. Qt's input method reports every change.
    void keyboardRectangleChanged(const QRectF& rect);
    // Lays the toolbar and the compose box out for the session view's area below its toolbar.
    void layout(const QRect& mainBounds);
    // Where the field's non-editing keys go.
    void setKeyTarget(QWidget* target) { m_keyTarget = target; }

    QPlainTextEdit* keyboardView() const { return m_keyboardView; }
    QLineEdit* typedTextView() const { return m_typedTextView; }
    QPlainTextEdit* composeTextView() const { return m_composeTextView; }
    QWidget* textToolbar() const { return m_textToolbar; }
    QToolButton* composeButton() const { return m_composeButton; }
    QToolButton* sendButton() const { return m_sendButton; }
    QToolButton* clearButton() const { return m_clearButton; }
    QToolButton* hideButton() const { return m_hideButton; }

signals:
    void keyboardVisibilityChanged(bool visible);
    // The strip's height changed: the keyboard came, went, or changed its size.
    void keyboardStripChanged(int height);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void textViewDidChange();
    void showEcho();
    void showToolbarItems();
    // How far up from the session view's bottom edge the keyboard reaches.
    int coverOf(const QRectF& keyboard) const;

    TypingModel& m_model;
    QPointer<QWidget> m_sessionView;
    QPointer<QWidget> m_keyTarget;
    QPointer<QPlainTextEdit> m_keyboardView;
    QPointer<QWidget> m_textToolbar;
    QLineEdit* m_typedTextView = nullptr;
    QToolButton* m_composeButton = nullptr;
    QToolButton* m_sendButton = nullptr;
    QToolButton* m_clearButton = nullptr;
    QToolButton* m_hideButton = nullptr;
    QPointer<QPlainTextEdit> m_composeTextView;
    QRect m_mainBounds;
    int m_keyboardCover = 0;
    bool m_visible = false;
    bool m_isComposingText = false;
};

}  // namespace pellam
