#include "screen/controls/ScreenImages.h"

#include <QPainter>
#include <QSvgRenderer>

// The resource file is compiled into this static library; nothing else here would pull its
// registration in, and the macro must name it from the global namespace.
static void initScreenResources() {
    Q_INIT_RESOURCE(pellam);
}

namespace pellam {

QPixmap imageNamed(const QString& name, QSize size, double devicePixelRatio) {
    static const bool registered = (initScreenResources(), true);
    (void)registered;
    QSvgRenderer renderer(QStringLiteral(":/images/%1.svg").arg(name));
    if (!renderer.isValid() || size.isEmpty())
        return {};
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

}  // namespace pellam
