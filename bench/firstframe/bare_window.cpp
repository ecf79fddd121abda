// The least a program on this toolkit does before anything of it is on the screen: a window,
// maximised as a phone shows it, that paints itself in one colour (given as RRGGBB) and nothing
// else. The first-picture bench times it beside the program and rdesktop.
#include <QApplication>
#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QWidget>

namespace {

class PlainWindow : public QWidget {
public:
    explicit PlainWindow(QColor colour) : m_colour(colour) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter(this).fillRect(event->rect(), m_colour);
    }

private:
    QColor m_colour;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QColor colour = argc > 1 ? QColor(QLatin1Char('#') + QLatin1String(argv[1])) : QColor();
    if (!colour.isValid())
        return 2;
    PlainWindow window(colour);
    window.showMaximized();
    return QApplication::exec();
}
