// The "Privacy" screen of the sign-in form: one grouped row holding the privacy statement, which
// says what the program does with the chat account.
#pragma once

#include <QString>
#include <QWidget>

namespace pellam {

class JingleInfoView : public QWidget {
public:
    static constexpr const char* kTitle = "Privacy";

    explicit JingleInfoView(QWidget* parent = nullptr);

    // The statement, its paragraphs separated by an empty line.
    static QString privacyStatement();
};

}  // namespace pellam
