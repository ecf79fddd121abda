#include "platform/Alert.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextDocument>
#include <QWindow>
#include <QtMath>

#include "platform/FingerScroll.h"
#include "platform/Localize.h"

namespace pellam::platform {

namespace {

// The narrowest an alert is made where there is room: a short text does not make a sliver.
constexpr int kMinWidth = 240;

QList<Alert*>& shownAlerts() {
    static QList<Alert*> alerts;  // main thread only
    return alerts;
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

Alert* Alert::show(const AlertSpec& spec, Handler handler, QWidget* parent) {
    auto* alert = new Alert(spec, std::move(handler), parent);
    shownAlerts().append(alert);
    alert->fit();
    alert->QDialog::show();
    return alert;
}

QList<Alert*> Alert::visibleAlerts() {
    return shownAlerts();
}

Alert::Alert(const AlertSpec& spec, Handler handler, QWidget* parent)
    : QDialog(parent),
      m_spec(spec),
      m_handler(std::move(handler)),
      m_titleLabel(new AlertText(spec.title, nullptr)),
      m_textArea(new QScrollArea(this)) {
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(spec.title);
    // An alert without a parent is still shown over the program's window, and the window
    // manager is told so.
    m_host = parent ? parent->window() : QApplication::activeWindow();
    if (auto* below = dynamic_cast<Alert*>(m_host.data()))
        m_host = below->m_host;
    if (m_host) {
        m_host->installEventFilter(this);
        if (!parent && m_host->windowHandle()) {
            create();
            windowHandle()->setTransientParent(m_host->windowHandle());
        }
    }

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

QRect Alert::room() const {
    const QScreen* screen = m_host ? m_host->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QRect area = available;
    if (m_host) {
        const QRect window = m_host->frameGeometry();
        area = available.intersects(window) ? available & window : window;
    }
    return area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
}

void Alert::fit() {
    const QRect area = room();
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
    setGeometry(
        QRect(area.center().x() - width / 2, area.center().y() - height / 2, width, height));
}

void Alert::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The texts scroll only when they are taller than the room they got, whoever sized the alert
    // (the scroll area's own guess turns a scroll bar on and leaves it on).
    const bool scrolls =
        m_textArea->widget()->heightForWidth(m_textArea->width()) > m_textArea->height();
    m_textArea->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn
                                                   : Qt::ScrollBarAlwaysOff);
}

bool Alert::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_host && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        fit();
    return QDialog::eventFilter(watched, event);
}

void Alert::answer(int buttonIndex) {
    if (m_answered || buttonIndex < 0 || buttonIndex >= m_buttons.size())
        return;
    m_answered = true;
    shownAlerts().removeOne(this);
    hide();
    if (m_handler)
        m_handler(*this, buttonIndex);
    deleteLater();
}

void Alert::setTitle(const QString& title) {
    m_spec.title = title;
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty());
    m_textArea->setVisible(!title.isEmpty() || m_messageLabel);
    setWindowTitle(title);
    fit();
}

QPushButton* Alert::button(int index) const {
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void Alert::reject() {
    // An alert without a cancel button stays until one of its buttons is chosen.
    answer(m_spec.cancelButtonIndex);
}

}  // namespace pellam::platform
