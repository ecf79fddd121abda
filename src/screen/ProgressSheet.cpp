/*
 * Builds a dark sheet holding a centred label above a Cancel button, whose click is passed on as
 * the cancelled signal; setText and text go straight to the label.
 */
#include "screen/ProgressSheet.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace pellam {

ProgressSheet::ProgressSheet(QWidget* parent) : QFrame(parent) {
    setAutoFillBackground(true);
    // The selector spells the namespace separator as two dashes, which is how Qt style sheets name
    // a class inside a namespace.
    setStyleSheet(QStringLiteral(
        "pellam--ProgressSheet { background: rgba(0, 0, 0, 200); border-top: 1px solid #444; }"
        "QLabel { color: white; font-size: 15pt; }"
        "QPushButton { color: white; background: #555; border-radius: 6px; padding: 10px;"
        " font-size: 15pt; }"));
    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setAlignment(Qt::AlignCenter);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    layout->addWidget(m_label);
    layout->addWidget(cancel);
    connect(cancel, &QPushButton::clicked, this, &ProgressSheet::cancelled);
}

void ProgressSheet::setText(const QString& text) {
    m_label->setText(text);
}

QString ProgressSheet::text() const {
    return m_label->text();
}

}  // namespace pellam
