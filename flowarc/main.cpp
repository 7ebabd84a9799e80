#include "flowarc/tform1.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("flowarc"));
    TForm1 Form1;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Form1.move(screen->availableGeometry().center() - Form1.rect().center());
    Form1.show();
    return QApplication::exec();
}
