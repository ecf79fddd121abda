/*
 * Builds the privacy screen from a fixed list of paragraphs. The paragraphs are localized one by
 * one and joined with blank lines. The constructor puts that text in one word-wrapped label inside
 * a framed cell. The cell sits in a content widget shown by a scroll area that only scrolls
 * vertically. The object names "jingleInfo", "privacyCell" and "privacyStatement", together with
 * the styled-background attribute, are what a style sheet can use to address the screen and its
 * cell.
 */
#include "shell/tabs/JingleInfoView.h"

#include <QFrame>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include "platform/system/Localize.h"
#include "platform/widgets/FingerScroll.h"

namespace pellam {

namespace {

// What the program really does: it speaks only to the account's own XMPP server (and to a
// configuration server only when one is set), always over TLS whose certificate it verifies.
constexpr const char* kParagraphs[] = {
    "Pellam signs into your own chat (XMPP) account to find your computer and to connect to it "
    "without router configuration.",
    "Your password is sent only to your chat account's server, over an encrypted connection whose "
    "certificate Pellam verifies. It is never sent to us or to anyone else. With \"Save "
    "Password\" on it is kept in this computer's secret store; otherwise Pellam forgets it when "
    "it quits.",
    "Pellam sends nothing about you to a third party. Only when a configuration server is named "
    "in Pellam's settings is your chat address sent to that server with each sign-in.",
    "Any XMPP account works; you can create one with a chat provider of your choice.",
};

}  // namespace

// Each paragraph is passed to localization as its own key rather than as the joined text. The four
// paragraphs therefore come out with three "\n\n" separators between them.
QString JingleInfoView::privacyStatement() {
    QStringList paragraphs;
    for (const char* p : kParagraphs)
        paragraphs << platform::localizedString(QString::fromLatin1(p));
    return paragraphs.join(QStringLiteral("\n\n"));
}

JingleInfoView::JingleInfoView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("jingleInfo"));
    setAttribute(Qt::WA_StyledBackground);
    // The scroll area fills this widget through the layout set up at the end. With horizontal
    // scrolling off and a resizable content widget, the word-wrapped label reflows to the view's
    // width instead of scrolling sideways.
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    platform::FingerScroll::enable(scroll);
    // The content widget has no parent until setWidget below hands it to the scroll area.
    auto* content = new QWidget;
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 12, 0, 12);
    auto* cell = new QFrame(content);
    cell->setObjectName(QStringLiteral("privacyCell"));
    auto* cellLayout = new QVBoxLayout(cell);
    cellLayout->setContentsMargins(14, 12, 14, 12);
    auto* statement = new QLabel(privacyStatement(), cell);
    statement->setObjectName(QStringLiteral("privacyStatement"));
    statement->setWordWrap(true);
    // With no text interaction, presses on the label are not taken up by text selection.
    statement->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(14);
    statement->setFont(font);
    cellLayout->addWidget(statement);
    contentLayout->addWidget(cell);
    // The stretch keeps the cell at its natural height at the top when the text is shorter than
    // the view.
    contentLayout->addStretch(1);
    scroll->setWidget(content);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);
}

}  // namespace pellam
