/*
 * Answers the command line, then shows the setup window and runs the event loop until it ends.
 */
#include "modemprep/form1.h"
#include "modemprep/options.h"
#include "platform/command_line.h"
#include "platform/info_options.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>

int main(int argc, char** argv) {
    const QString name = QStringLiteral("modemprep");
    // Has to come before QApplication, whose constructor needs a display to connect to; help and
    // version can then be printed from a bare terminal.
    platform::answerHelpOrVersionWithoutDisplay(argc, argv, name, modemprepOptions(),
                                                modemprepDescription());
    QApplication app(argc, argv);
    QApplication::setApplicationName(name);
    // The installed menu entry and icon carry the program's name.
    QGuiApplication::setDesktopFileName(name);
    QApplication::setWindowIcon(QIcon::fromTheme(name));
    QCommandLineParser parser;
    parser.addOptions(modemprepOptions());
    platform::parseCommandLineOrExit(parser, app, modemprepDescription());

    // Declared after app, so the form and its widgets are destroyed while the application object
    // still exists.
    TForm1 form;
    form.show();
    return QApplication::exec();
}
