/*
 * Creates three widgets on the session view and deletes them itself: an invisible field the
 * keyboard types into, a text toolbar with the echo and four buttons, and a compose box. Each
 * change to the field's text goes to TypingModel; any replacement text is written back with
 * signals blocked, so it never comes back as a change. toggleKeyboard and keyboardRectangleChanged
 * keep the strip height current, and layout places the toolbar on top of the platform's keyboard,
 * reusing the bounds from its last call. An event filter turns a tap on the echo into compose mode
 * and sends the field's non-editing keys to m_keyTarget.
 */
#include "screen/controls/TypingView.h"

#include <algorithm>
#include <cmath>

#include <QCoreApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QInputMethod>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "platform/widgets/TouchTarget.h"
#include "screen/controls/TypingModel.h"

namespace pellam {

namespace {

// The bar's buttons and the echo answer a finger over its whole height; their pictures are
// drawn smaller, the echo at three fifths of the bar.
constexpr int kTextToolbarHeight = platform::kTouchTarget;
// The vertical margin that leaves the echo three fifths of the bar's height, split equally above
// and below.
constexpr int kEchoMargin = (kTextToolbarHeight - kTextToolbarHeight * 3 / 5) / 2;
constexpr double kComposeOpacity = 0.8;

// Draws a text view see-through. Its viewport fills nothing itself: Qt counts a child that fills
// its background as opaque even under an effect that makes it see-through, and then leaves what
// lies under it (the remote screen) unpainted when that changes.
void setOpacity(QPlainTextEdit* view, double opacity) {
    // An existing effect is reused, so repeated calls only change its opacity and never stack
    // effects.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view);
        view->setGraphicsEffect(effect);
        view->viewport()->setAutoFillBackground(false);
    }
    effect->setOpacity(opacity);
}

void setTextAtEnd(QPlainTextEdit* view, const QString& text) {
    // Without the blocker, textChanged would reach the model, which would count the new text as
    // typed.
    const QSignalBlocker quiet(view);
    view->setPlainText(text);
    view->moveCursor(QTextCursor::End);
}

// Keys the field handles itself: characters, Backspace and Return. Everything else is a named
// key or a shortcut for the remote computer.
bool editsText(const QKeyEvent* key) {
    switch (key->key()) {
        case Qt::Key_Backspace:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        default:
            break;
    }
    // With Ctrl, Alt or Meta held, even a printable key counts as a shortcut.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const QString text = key->text();
    // A key with no text, or whose text starts with a control character, is forwarded.
    return !text.isEmpty() && text.at(0).isPrint();
}

}  // namespace

TypingView::TypingView(TypingModel& model, QWidget* sessionView)
    : QObject(sessionView), m_model(model), m_sessionView(sessionView) {
    m_keyboardView = new QPlainTextEdit(sessionView);
    m_keyboardView->setObjectName(QStringLiteral("keyboardView"));
    m_keyboardView->setGeometry(0, 100, 210, 50);
    m_keyboardView->setFrameStyle(0);
    m_keyboardView->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
    // Tab stays an ordinary key for the field instead of moving focus, so the filter can forward
    // it.
    m_keyboardView->setTabChangesFocus(false);
    // Fully transparent, so the field can hold focus while nothing of it shows.
    setOpacity(m_keyboardView, 0);
    m_keyboardView->hide();
    m_keyboardView->installEventFilter(this);
    connect(m_keyboardView, &QPlainTextEdit::textChanged, this, &TypingView::textViewDidChange);

    m_composeTextView = new QPlainTextEdit(sessionView);
    m_composeTextView->setObjectName(QStringLiteral("composeTextView"));
    QFont composeFont(QStringLiteral("Helvetica"));
    composeFont.setPixelSize(14);
    m_composeTextView->setFont(composeFont);
    m_composeTextView->setStyleSheet(
        QStringLiteral("QPlainTextEdit { background: white; color: black; }"));
    setOpacity(m_composeTextView, 0);
    m_composeTextView->hide();

    m_textToolbar = new QWidget(sessionView);
    m_textToolbar->setObjectName(QStringLiteral("textToolbar"));
    m_textToolbar->setStyleSheet(
        QStringLiteral("#textToolbar { background: rgba(0, 0, 0, 190); }"
                       "QToolButton { color: white; background: #333; border: 1px solid #888;"
                       " border-radius: 6px; padding: 4px 12px; margin: 4px 0; font-size: 16px; }"
                       "QLineEdit { color: black; background: white; border-radius: 8px;"
                       " padding: 0 6px; margin: %1px 0; }")
            .arg(kEchoMargin));
    auto* bar = new QHBoxLayout(m_textToolbar);
    bar->setContentsMargins(8, 0, 8, 0);
    m_typedTextView = new QLineEdit(m_textToolbar);
    QFont echoFont(QStringLiteral("Helvetica"));
    echoFont.setPixelSize(18);
    m_typedTextView->setFont(echoFont);
    m_typedTextView->setReadOnly(true);
    m_typedTextView->setFocusPolicy(Qt::NoFocus);
    m_typedTextView->installEventFilter(this);
    m_composeButton = new QToolButton(m_textToolbar);
    m_composeButton->setText(QStringLiteral("Compose"));
    m_sendButton = new QToolButton(m_textToolbar);
    m_sendButton->setText(QStringLiteral("Send"));
    m_clearButton = new QToolButton(m_textToolbar);
    m_clearButton->setText(QStringLiteral("Clear"));
    m_hideButton = new QToolButton(m_textToolbar);
    m_hideButton->setText(QStringLiteral("Hide"));
    // The buttons take no focus, so a tap on one leaves the focus in the field or the compose box.
    for (QToolButton* button : {m_composeButton, m_sendButton, m_clearButton, m_hideButton}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumSize(platform::kTouchTarget, kTextToolbarHeight);
    }
    bar->addWidget(m_typedTextView, 3);
    bar->addWidget(m_sendButton);
    bar->addStretch(1);
    bar->addWidget(m_clearButton);
    bar->addStretch(1);
    bar->addWidget(m_composeButton);
    bar->addWidget(m_hideButton);
    connect(m_composeButton, &QToolButton::clicked, this, &TypingView::toggleComposeText);
    connect(m_hideButton, &QToolButton::clicked, this, &TypingView::toggleComposeText);
    connect(m_sendButton, &QToolButton::clicked, this, &TypingView::sendComposedText);
    connect(m_clearButton, &QToolButton::clicked, this, &TypingView::clearComposedText);
    // Starts hidden, with the non-compose set of items chosen by showToolbarItems.
    m_textToolbar->hide();
    showToolbarItems();
    QInputMethod* inputMethod = QGuiApplication::inputMethod();
    connect(inputMethod, &QInputMethod::keyboardRectangleChanged, this,
            [this, inputMethod] { keyboardRectangleChanged(inputMethod->keyboardRectangle()); });
}

TypingView::~TypingView() {
    // A widget being destroyed still gets events (QEvent::Destroy at the least) when it is no
    // longer of its own class; the filter's comparisons would cast it back to that class through
    // the views' QPointers.
    if (m_keyboardView)
        m_keyboardView->removeEventFilter(this);
    if (m_textToolbar)  // the echo field is its child: alive while it is
        m_typedTextView->removeEventFilter(this);
    // These widgets belong to the session view; a QPointer it has already cleared is null, and
    // deleting null does nothing.
    delete m_keyboardView.data();
    delete m_composeTextView.data();
    delete m_textToolbar.data();
}

void TypingView::toggleKeyboard() {
    // This must come before the field's text is touched, so the model skips the next change.
    m_model.isRotating();
    m_visible = !m_visible;
    if (m_visible) {
        clearDisplayedText();
        m_keyboardView->show();
        // The model has already set its count to the filler's length, so the filler written here
        // counts as nothing typed.
        setTextAtEnd(m_keyboardView,
                     QString::fromStdU16String(std::u16string(m_model.keyboardShown())));
        m_keyboardView->setFocus();
        m_textToolbar->show();
        m_textToolbar->raise();
        QGuiApplication::inputMethod()->show();
    } else {
        // Compose mode is left on hiding, so the compose box never stays up without the keyboard.
        if (m_isComposingText)
            toggleComposeText();
        m_keyboardView->clearFocus();
        m_keyboardView->hide();
        m_textToolbar->hide();
        QGuiApplication::inputMethod()->hide();
    }
    // The rectangle is read now instead of waiting for the input method's signal, so the strip
    // height emitted below is current.
    m_keyboardCover = coverOf(QGuiApplication::inputMethod()->keyboardRectangle());
    layout(m_mainBounds);
    emit keyboardVisibilityChanged(m_visible);
    emit keyboardStripChanged(keyboardStripHeight());
}

void TypingView::setKeyboardHidden(bool hidden) {
    // For example, asking for hidden while visible makes the two equal, so it toggles; asking for
    // hidden while already hidden does nothing.
    if (hidden == m_visible)
        toggleKeyboard();
}

void TypingView::clearDisplayedText() {
    m_model.clearDisplayedText();
    showEcho();
}

void TypingView::toggleComposeText() {
    m_isComposingText = !m_isComposingText;
    clearDisplayedText();
    showToolbarItems();
    // Turning compose mode on while the keyboard is hidden only flips the flag; the box stays
    // hidden.
    if (m_isComposingText && m_visible) {
        setOpacity(m_composeTextView, kComposeOpacity);
        m_composeTextView->show();
        m_composeTextView->raise();
        m_composeTextView->setFocus();
    } else {
        setOpacity(m_composeTextView, 0);
        m_composeTextView->hide();
        if (m_visible)
            m_keyboardView->setFocus();
    }
    layout(m_mainBounds);
}

void TypingView::sendComposedText() {
    // The box is cleared only after its text has been handed to the model.
    m_model.sendComposedText(m_composeTextView->toPlainText().toStdU16String());
    m_composeTextView->clear();
}

void TypingView::clearComposedText() {
    m_composeTextView->clear();
}

int TypingView::keyboardStripHeight() const {
    // When hidden the strip is 0, even if a keyboard cover is still stored.
    return m_visible ? kTextToolbarHeight + m_keyboardCover : 0;
}

void TypingView::keyboardRectangleChanged(const QRectF& rect) {
    const int cover = coverOf(rect);
    // While hidden, the new cover is stored but nothing is laid out or emitted; toggleKeyboard
    // reads it again.
    if (cover == m_keyboardCover)
        return;
    m_keyboardCover = cover;
    if (!m_visible)
        return;
    layout(m_mainBounds);
    emit keyboardStripChanged(keyboardStripHeight());
}

int TypingView::coverOf(const QRectF& keyboard) const {
    if (!m_sessionView || keyboard.isEmpty())
        return 0;
    // The session view's rectangle in window coordinates, the same coordinates the keyboard
    // rectangle uses.
    const QRectF view(m_sessionView->mapTo(m_sessionView->window(), QPointF(0, 0)),
                      QSizeF(m_sessionView->size()));
    const QRectF covered = view.intersected(keyboard);
    // The distance from the view's bottom edge up to the keyboard's top, rounded up: a bottom at
    // 800 and a top at 500.4 give 300.
    return covered.isEmpty() ? 0 : static_cast<int>(std::ceil(view.bottom() - covered.top()));
}

void TypingView::layout(const QRect& mainBounds) {
    m_mainBounds = mainBounds;
    if (!m_sessionView)
        return;
    const int width = m_sessionView->width();
    const int height = m_sessionView->height();
    const int strip = keyboardStripHeight();
    // The toolbar's top is at the strip's top, so it rests on the keyboard; when the strip is 0,
    // it sits just below the view.
    m_textToolbar->setGeometry(0, height - strip, width, kTextToolbarHeight);
    // Three quarters of the bar, less where the Compose button would not fit beside it.
    const QMargins margins = m_textToolbar->layout()->contentsMargins();
    // Width left after the margins, one spacing and the Compose button; the echo takes three
    // quarters of the width or this, whichever is smaller, and never less than 0.
    const int room = width - margins.left() - margins.right() - m_textToolbar->layout()->spacing() -
                     m_composeButton->sizeHint().width();
    m_typedTextView->setFixedSize(std::max(0, std::min(width * 3 / 4, room)), kTextToolbarHeight);
    if (m_isComposingText)
        m_composeTextView->setGeometry(0, mainBounds.top(), width,
                                       std::max(0, height - strip - mainBounds.top()));
    // The echo's width may have changed, so it is elided again.
    showEcho();
}

void TypingView::textViewDidChange() {
    const auto replacement =
        m_model.textViewDidChange(m_keyboardView->toPlainText().toStdU16String());
    // A replacement (the filler, when the field ran empty) is written back with signals blocked
    // and the cursor at the end.
    if (replacement)
        setTextAtEnd(m_keyboardView, QString::fromStdU16String(*replacement));
    showEcho();
}

void TypingView::showEcho() {
    const QFontMetrics metrics(m_typedTextView->font());
    // The echo is elided to 20 pixels less than the field's width.
    const int room = m_typedTextView->width() - 20;
    const std::u16string shown =
        TypingModel::elidedEcho(m_model.typedText(), [&](std::u16string_view text) {
            return metrics.horizontalAdvance(QString::fromStdU16String(std::u16string(text))) <=
                   room;
        });
    m_typedTextView->setText(QString::fromStdU16String(shown));
}

void TypingView::showToolbarItems() {
    // Compose mode shows Send, Clear and Hide; otherwise the echo and Compose show.
    m_typedTextView->setVisible(!m_isComposingText);
    m_composeButton->setVisible(!m_isComposingText);
    m_sendButton->setVisible(m_isComposingText);
    m_clearButton->setVisible(m_isComposingText);
    m_hideButton->setVisible(m_isComposingText);
}

bool TypingView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_typedTextView && event->type() == QEvent::MouseButtonPress) {
        // A tap on the echo opens the compose box; the echo itself is never edited.
        toggleComposeText();
        // The press is consumed, so the read-only echo never handles it.
        return true;
    }
    if (watched == m_keyboardView &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Both the press and the release are sent on; with no target set, the field handles the
        // key itself.
        if (!editsText(key) && m_keyTarget) {
            QCoreApplication::sendEvent(m_keyTarget, event);
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace pellam
