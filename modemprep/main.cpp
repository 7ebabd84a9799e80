#include "modemprep/form1.h"
#include "modemprep/options.h"
#include "platform/command_line.h"
#include "platform/info_options.h"

#include <QApplication>
#include <QCommandLineParser>

int main(int argc, char** argv) {
    const QString name = QStringLiteral("modemprep");
    platform::answerHelpOrVersionWithoutDisplay(argc, argv, name, modemprepOptions(),
                                                modemprepDescription());
    QApplication app(argc, argv);
    QApplication::setApplicationName(name);
    QCommandLineParser parser;
    parser.addOptions(modemprepOptions());
    platform::parseCommandLineOrExit(parser, app, modemprepDescription());

    TForm1 form;
    form.show();
    return QApplication::exec();
}
