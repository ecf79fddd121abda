#include "platform/Alert.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace pellam::platform {

namespace {

QList<Alert*>& shownAlerts()
{
    static QList<Alert*> alerts;  // main thread only
    return alerts;
}

}  // namespace

Alert* Alert::show(const AlertSpec& spec, Handler handler, QWidget* parent)
{
    auto* alert = new Alert(spec, std::move(handler), parent);
    shownAlerts().append(alert);
    alert->QDialog::show();
    return alert;
}

QList<Alert*> Alert::visibleAlerts() { return shownAlerts(); }

Alert::Alert(const AlertSpec& spec, Handler handler, QWidget* parent)
    : QDialog(parent), m_spec(spec), m_handler(std::move(handler)), m_titleLabel(new QLabel(this))
{
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    setWindowTitle(spec.title);
    auto* layout = new QVBoxLayout(this);
    // Texts may come from a server: shown as they are, never read as markup.
    m_titleLabel->setTextFormat(Qt::PlainText);
    m_titleLabel->setText(spec.title);
    m_titleLabel->setAlignment(Qt::AlignCenter);
    m_titleLabel->setWordWrap(true);
    QFont bold = m_titleLabel->font();
    bold.setBold(true);
    m_titleLabel->setFont(bold);
    m_titleLabel->setVisible(!spec.title.isEmpty());
    layout->addWidget(m_titleLabel);
    if (!spec.message.isEmpty()) {
        auto* message = new QLabel(this);
        message->setTextFormat(Qt::PlainText);
        message->setText(spec.message);
        message->setAlignment(Qt::AlignCenter);
        message->setWordWrap(true);
        layout->addWidget(message);
    }
    // Two alert buttons sit side by side; more, and every sheet button, are stacked.
    bool sideBySide = spec.style == AlertSpec::Style::Alert && spec.buttonTitles.size() == 2;
    auto* buttons = new QBoxLayout(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    layout->addLayout(buttons);
    for (int i = 0; i < spec.buttonTitles.size(); ++i) {
        auto* button = new QPushButton(spec.buttonTitles[i], this);
        button->setAutoDefault(false);
        button->setDefault(i == spec.defaultButtonIndex);
        if (i == spec.destructiveButtonIndex)
            button->setStyleSheet(QStringLiteral("color: white; background-color: #d0302a;"));
        connect(button, &QPushButton::clicked, this, [this, i] { answer(i); });
        buttons->addWidget(button);
        m_buttons.append(button);
    }
}

Alert::~Alert() { shownAlerts().removeOne(this); }

void Alert::answer(int buttonIndex)
{
    if (m_answered || buttonIndex < 0 || buttonIndex >= m_buttons.size())
        return;
    m_answered = true;
    shownAlerts().removeOne(this);
    hide();
    if (m_handler)
        m_handler(*this, buttonIndex);
    deleteLater();
}

void Alert::setTitle(const QString& title)
{
    m_spec.title = title;
    m_titleLabel->setText(title);
    m_titleLabel->setVisible(!title.isEmpty());
    setWindowTitle(title);
}

QPushButton* Alert::button(int index) const
{
    return index >= 0 && index < m_buttons.size() ? m_buttons[index] : nullptr;
}

void Alert::reject()
{
    // An alert without a cancel button stays until one of its buttons is chosen.
    answer(m_spec.cancelButtonIndex);
}

}  // namespace pellam::platform
