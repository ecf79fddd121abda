/*
 * Builds the sheet shown while a session connects: a bold computer name that hides when the name
 * is empty, a wrapping state text set by its holder, and a Cancel button whose click becomes the
 * sheet's own cancelled signal.
 */
#include "screen/session/ProgressSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/widgets/ElidedLabel.h"
#include "platform/widgets/TouchTarget.h"

namespace pellam {

ProgressSheet::ProgressSheet(const QString& computerName, QWidget* parent)
    : QFrame(parent),
      m_name(new platform::ElidedLabel(computerName, this)),
      m_label(new QLabel(this)) {
    setAutoFillBackground(true);
    // Qt style sheets write a namespaced class with "--" in place of "::", so the translucent
    // background and top border match this frame itself and not its child widgets.
    setStyleSheet(QStringLiteral(
        "pellam--ProgressSheet { background: rgba(0, 0, 0, 200); border-top: 1px solid #444; }"
        "QLabel { color: white; font-size: 15pt; }"
        "QLabel#computerName { font-weight: bold; }"
        "QPushButton { color: white; background: #555; border-radius: 6px; padding: 10px;"
        " font-size: 15pt; }"));
    auto* layout = new QVBoxLayout(this);
    // A long name is elided: the sheet never widens the screen.
    m_name->setObjectName(QStringLiteral("computerName"));
    m_name->setAlignment(Qt::AlignCenter);
    // With an empty name, the layout holds only the state text and the button.
    m_name->setVisible(!computerName.isEmpty());
    // The state text wraps: the sheet grows to its lines (its holder asks heightForWidth).
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setWordWrap(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setMinimumHeight(platform::kTouchTarget);
    layout->addWidget(m_name);
    layout->addWidget(m_label);
    layout->addWidget(cancel);
    // The sheet does nothing else on cancel; its holder decides what a cancel means.
    connect(cancel, &QPushButton::clicked, this, &ProgressSheet::cancelled);
}

QString ProgressSheet::computerName() const {
    // The label may show an elided form, so callers get the name as it was given.
    return m_name->fullText();
}

void ProgressSheet::setText(const QString& text) {
    m_label->setText(text);
}

QString ProgressSheet::text() const {
    return m_label->text();
}

}  // namespace pellam
