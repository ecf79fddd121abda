// The progress sheet over the session view: the current state text and one "Cancel" button.
#pragma once

#include <QFrame>

class QLabel;

namespace pellam {

class ProgressSheet : public QFrame {
    Q_OBJECT

public:
    explicit ProgressSheet(QWidget* parent);

    void setText(const QString& text);
    QString text() const;

signals:
    void cancelled();

private:
    QLabel* m_label;
};

}  // namespace pellam
