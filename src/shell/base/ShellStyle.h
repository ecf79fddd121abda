// The look of the application: one style sheet for the bars, lists, buttons and switches, and the
// tab bar's icons drawn from our artwork in the selected and unselected colours.
#pragma once

#include <QIcon>
#include <QString>

namespace pellam {

class ShellStyle {
public:
    // Makes our artwork available under ":/images/"; called before the first window is built.
    static void registerArtwork();
    // The style sheet for the whole application.
    static QString styleSheet();
    // The artwork at resourcePath, gray when unselected and blue when selected.
    static QIcon tabIcon(const QString& resourcePath);
};

}  // namespace pellam
