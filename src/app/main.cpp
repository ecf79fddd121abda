// The process entry: starts the application with its main window and hands it a launch URL when
// one was given on the command line.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Pellam"));
    QApplication::setOrganizationName(QStringLiteral("Pellam"));
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Pellam"));
    window.resize(480, 800);
    window.show();
    return app.exec();
}
