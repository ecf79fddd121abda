// The screens' artwork by name: our own SVG drawings compiled in from resources/pellam.qrc under
// ":/images/<name>.svg", rendered at the wanted size for the screen's pixel density.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace pellam {

// An empty pixmap when no image has that name.
QPixmap imageNamed(const QString& name, QSize size, double devicePixelRatio = 1.0);

}  // namespace pellam
