// The progress sheet over the session view while it connects: the name of the computer, the
// current state text and one "Cancel" button.
#pragma once

#include <QFrame>

class QLabel;

namespace pellam {

namespace platform {
class ElidedLabel;
}

class ProgressSheet : public QFrame {
    Q_OBJECT

public:
    explicit ProgressSheet(const QString& computerName, QWidget* parent);

    QString computerName() const;
    void setText(const QString& text);
    QString text() const;

signals:
    void cancelled();

private:
    platform::ElidedLabel* m_name;
    QLabel* m_label;
};

}  // namespace pellam
