#include "platform/widgets/Alert.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QTextDocument>
#include <QtMath>

#include "platform/system/Localize.h"
#include "platform/widgets/FingerScroll.h"

namespace pellam::platform {

namespace {

// The narrowest an alert is made where there is room: a short text does not make a sliver.
constexpr int kMinWidth = 240;

// How much an alert dims the window under it; the alert's own colours, the same over any window
// (a session's is black), and the rounding of its corners.
constexpr int kCoverAlpha = 100;
constexpr QRgb kAlertColour = 0xf4f5f7;
constexpr QRgb kAlertTextColour = 0x1c1c1e;
constexpr QRgb kAlertEdgeColour = 0xb4b9c2;
constexpr qreal kCornerRadius = 12;

QList<Alert*>& shownAlerts() {
    static QList<Alert*> alerts;  // main thread only
    return alerts;
}

QPointer<QWidget>& applicationWindow() {
    static QPointer<QWidget> window;  // main thread only
    return window;
}

// A title or message: plain text (texts may come from a server: shown as they are, never read as
// markup), centred, wrapped at word boundaries and, inside a word too long for a line (a
// fingerprint, an address), anywhere; as tall as its lines at any width.
class AlertText : public QLabel {
public:
    AlertText(const QString& text, QWidget* parent) : QLabel(parent) {
        setTextFormat(Qt::PlainText);
        setText(text);
        setAlignment(Qt::AlignCenter);
        setWordWrap(true);
        QTextOption option(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        m_document.setDefaultTextOption(option);
        m_document.setDocumentMargin(0);
    }

    int heightForWidth(int width) const override {
        const QSize frame = frameSize();
        layOut(width - frame.width());
        return qCeil(m_document.size().height()) + frame.height();
    }
    QSize minimumSizeHint() const override {
        return QSize(fontMetrics().averageCharWidth(), fontMetrics().height()) + frameSize();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const QRect room = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
        layOut(room.width());
        QPainter painter(this);
        painter.translate(room.topLeft());
        QAbstractTextDocumentLayout::PaintContext context;
        context.palette.setColor(QPalette::Text, palette().color(foregroundRole()));
        m_document.documentLayout()->draw(&painter, context);
    }

private:
    // The label's margins around the text.
    QSize frameSize() const {
        const QMargins m = contentsMargins();
        return {m.left() + m.right() + 2 * margin(), m.top() + m.bottom() + 2 * margin()};
    }
    void layOut(int width) const {
        if (m_document.toPlainText() != text())
            m_document.setPlainText(text());
        if (m_document.defaultFont() != font())
            m_document.setDefaultFont(font());
        if (m_document.textWidth() != width)
            m_document.setTextWidth(std::max(1, width));
    }

    mutable QTextDocument m_document;
};

// The width a label's text takes on one line a paragraph, with the label's margins.
int unwrappedWidth(const QLabel* label) {
    if (!label || label->isHidden())
        return 0;
    int widest = 0;
    for (const QString& line : label->text().split(QLatin1Char('\n')))
        widest = std::max(widest, label->fontMetrics().horizontalAdvance(line));
    const QMargins m = label->contentsMargins();
    return widest + m.left() + m.right() + 2 * label->margin();
}

}  // namespace

AlertSpec AlertSpec::notice(const QString& title, const QString& message) {
    AlertSpec spec;
    spec.title = title;
    spec.message = message;
    spec.buttonTitles = {localizedString(QStringLiteral("OK"))};
    spec.cancelButtonIndex = 0;
    spec.defaultButtonIndex = 0;
    return spec;
}

// Covers the whole window an alert is drawn in: dims what is under it, takes the touches and
// clicks meant for it, lies over everything else in the window (pages raised or shown later
// included) and keeps the alert fitted as the window changes size.
class Alert::Cover : public QWidget {
public:
    Cover(Alert* alert, QWidget* window) : QWidget(window), m_alert(alert) {
        setObjectName(QStringLiteral("alertCover"));
        setGeometry(window->rect());
        alert->setParent(this);
        // The pages of a window are raised and shown without telling the window: the cover
        // hears of it from the application while it lies there.
        qApp->installEventFilter(this);
    }

    // The covers of window lie over everything else in it, the newest on top.
    static void raiseAll(const QWidget* window) {
        for (Alert* alert : shownAlerts())
            if (alert->m_host == window && alert->cover())
                alert->cover()->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == parent() && event->type() == QEvent::Resize) {
            setGeometry(parentWidget()->rect());
        } else if (event->type() == QEvent::ZOrderChange || event->type() == QEvent::Show) {
            const auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->parent() == parent() && !dynamic_cast<const Cover*>(widget))
                raiseAll(parentWidget());
        }
        return false;
    }
    void resizeEvent(QResizeEvent*) override { m_alert->fit(); }
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, kCoverAlpha));
    }
    // What is under the cover takes no press, release, wheel or double click.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    Alert* m_alert;
};

Alert* Alert::show(const AlertSpec& spec, Handler handler, QWidget* parent) {
    auto* alert = new Alert(spec, std::move(handler));
    shownAlerts().append(alert);
    if (parent) {
        // The alert belongs to what it was shown over: a screen that goes takes its question
        // with it, unanswered.
        connect(parent, &QObject::destroyed, alert, [alert] {
            if (Cover* cover = alert->cover())
                delete cover;
            else
                delete alert;
        });
    }
    if (QWidget* window = parent ? parent->window() : applicationWindow().data())
        alert->showIn(window);
    return alert;
}

QList<Alert*> Alert::visibleAlerts() {
    return shownAlerts();
}

void Alert::setApplicationWindow(QWidget* window) {
    applicationWindow() = window;
    if (!window)
        return;
    for (Alert* alert : shownAlerts())
        if (!alert->m_host)
            alert->showIn(window);
}

Alert::Alert(const AlertSpec& spec, Handler handler)
    : m_spec(spec),
      m_handler(std::move(handler)),
      m_titleLabel(new AlertText(spec.title, nullptr)),
      m_textArea(new QScrollArea(this)) {
    setObjectName(QStringLiteral("alert"));
    QPalette colours = QApplication::palette(this);
    colours.setColor(QPalette::Window, kAlertColour);
    colours.setColor(QPalette::WindowText, kAlertTextColour);
    colours.setColor(QPalette::Mid, kAlertEdgeColour);
    setPalette(colours);
    // Escape and Enter reach the alert from its buttons, and it takes them when none has the
    // focus.
    setFocusPolicy(Qt::StrongFocus);

    // The title and the message scroll together when they are taller than the room.
    auto* texts = new QWidget;
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->setVisible(!spec.title.isEmpty());
    textLayout->addWidget(m_titleLabel);
    if (!spec.message.isEmpty()) {
        m_messageLabel = new AlertText(spec.message, texts);
        textLayout->addWidget(m_messageLabel);
    }
    textLayout->addStretch();
    m_textArea->setFrameShape(QFrame::NoFrame);
    m_textArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textArea->setWidgetResizable(true);
    // Its size is the one fit() gives it, not one its scroll bars ask for.
    m_textArea->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_textArea->setWidget(texts);
    m_textArea->viewport()->setAutoFillBackground(false);
    m_textArea->setFocusPolicy(Qt::NoFocus);
    texts->setAutoFillBackground(false);
    FingerScroll::enable(m_textArea);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_textArea, 1);
    m_textArea->setVisible(!spec.title.isEmpty() || !spec.message.isEmpty());
    // Two alert buttons sit side by side; more, and every sheet button, are stacked.
    bool sideBySide = spec.style == AlertSpec::Style::Alert && spec.buttonTitles.size() == 2;
    m_buttonRow = new QBoxLayout(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout->addLayout(m_buttonRow);
    for (int i = 0; i < spec.buttonTitles.size(); ++i) {
        auto* button = new QPushButton(spec.buttonTitles[i], this);
        button->setAutoDefault(false);
        button->setDefault(i == spec.defaultButtonIndex);
        if (i == spec.destructiveButtonIndex)
            button->setStyleSheet(QStringLiteral("color: white; background-color: #d0302a;"));
        connect(button, &QPushButton::clicked, this, [this, i] { answer(i); });
        m_buttonRow->addWidget(button);
        m_buttons.append(button);
    }
}

Alert::~Alert() {
    shownAlerts().removeOne(this);
}

Alert::Cover* Alert::cover() const {
    return dynamic_cast<Cover*>(parentWidget());
}

void Alert::showIn(QWidget* window) {
    m_host = window;
    m_previousFocus = window->focusWidget();
    auto* cover = new Cover(this, window);
    Cover::raiseAll(window);
    cover->show();
    QPushButton* preferred = button(m_spec.defaultButtonIndex);
    if (preferred)
        preferred->setFocus(Qt::OtherFocusReason);
    else
        setFocus(Qt::OtherFocusReason);
}

void Alert::fit() {
    const Cover* cover = this->cover();
    if (!cover)
        return;
    const QRect area = cover->rect().adjusted(kMargin, kMargin, -kMargin, -kMargin);
    if (area.isEmpty())
        return;
    ensurePolished();  // the style sheet's fonts and paddings are what is measured
    const QMargins margins = layout()->contentsMargins();
    const int chromeWidth = margins.left() + margins.right();
    const int widest = std::max({unwrappedWidth(m_titleLabel), unwrappedWidth(m_messageLabel),
                                 m_buttonRow->sizeHint().width()});
    const int roomWidth = std::min(kMaxWidth, area.width());
    const int width =
        std::min(std::max({widest + chromeWidth, kMinWidth, minimumSizeHint().width()}), roomWidth);

    // Laid out at that width, the buttons and margins keep their heights and the texts take what
    // their lines need, up to the room's height.
    resize(width, area.height());
    layout()->activate();
    int height = sizeHint().height();
    if (!m_textArea->isHidden()) {
        const QWidget* texts = m_textArea->widget();
        height = this->height() - m_textArea->height() + texts->heightForWidth(m_textArea->width());
    }
    height = std::min(std::max(height, minimumSizeHint().height()), area.height());
    setGeometry(QRect(area.left() + (area.width() - width) / 2,
                      area.top() + (area.height() - height) / 2, width, height));
}

void Alert::resizeEvent(QResizeEvent* event) {
    QFrame::resizeEvent(event);
    // The texts scroll only when they are taller than the room they got, whoever sized the alert
    // (the scroll area's own guess turns a scroll bar on and leaves it on).
    const bool scrolls =
        m_textArea->widget()->heightForWidth(m_textArea->width()) > m_textArea->height();
    m_textArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
}

void Alert::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(palette().color(QPalette::Mid));
    painter.setBrush(palette().color(backgroundRole()));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius,
                            kCornerRadius);
}

bool Alert::event(QEvent* event) {
    // While the focus is in the alert, every key is the alert's: none is a shortcut of the
    // window under it (Escape and Alt+Left would go back a screen behind the alert).
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void Alert::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            // An alert without a cancel button stays until one of its buttons is chosen.
            answer(m_spec.cancelButtonIndex);
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            answer(m_spec.defaultButtonIndex);
            break;
        default:
            break;
    }
    event->accept();  // nothing typed in the alert reaches the window under it
}

void Alert::closeEvent(QCloseEvent* event) {
    event->ignore();  // it goes once answered
    answer(m_spec.cancelButtonIndex);
}

bool Alert::focusNextPrevChild(bool next) {
    // Tab goes round the alert's buttons, never to the window under it.
    if (m_buttons.isEmpty())
        return true;
    const int count = static_cast<int>(m_buttons.size());
    int index = static_cast<int>(m_buttons.indexOf(qobject_cast<QPushButton*>(focusWidget())));
    index = index < 0 ? (next ? 0 : count - 1) : (index + (next ? 1 : count - 1)) % count;
    m_buttons[index]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void Alert::answer(int buttonIndex) {
    if (m_answered || buttonIndex < 0 || buttonIndex >= m_buttons.size())
        return;
    m_answered = true;
    shownAlerts().removeOne(this);
    // The focus goes back where it was before the alert goes, so that hiding the alert does not
    // hand it to whatever comes next in the window.
    QWidget* focus = m_host ? m_host->focusWidget() : nullptr;
    if (m_previousFocus && m_previousFocus->isVisible() && m_previousFocus->isEnabled())
        m_previousFocus->setFocus(Qt::OtherFocusReason);
    else if (focus && isAncestorOf(focus))
        focus->clearFocus();
    QWidget* shown = cover() ? static_cast<QWidget*>(cover()) : this;
    shown->hide();
    if (m_handler)
        m_handler(*this, buttonIndex);
    shown->deleteLater();
}

void Alert::setTitle(const QString& title) {
    m_spec.title = title;
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty());
    m_textArea->setVisible(!title.isEmpty() || m_messageLabel);
    fit();
}

QPushButton* Alert::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

}  // namespace pellam::platform
