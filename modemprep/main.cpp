#include "modemprep/form1.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("modemprep"));
    TForm1 form;
    form.show();
    return QApplication::exec();
}
