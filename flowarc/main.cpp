/*
 * Starts the program: command-line answers come first, then the Qt application, then one window
 * centred on the primary screen, whose event loop runs until exit.
 */
#include "flowarc/options.h"
#include "flowarc/tform1.h"
#include "platform/command_line.h"
#include "platform/info_options.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QScreen>

int main(int argc, char* argv[]) {
    const QString name = QStringLiteral("flowarc");
    // Runs before QApplication exists, because constructing that needs a display.
    platform::answerHelpOrVersionWithoutDisplay(argc, argv, name, flowarcOptions(),
                                                flowarcDescription());
    QApplication application(argc, argv);
    QApplication::setApplicationName(name);
    // The installed menu entry and icon carry the program's name.
    QGuiApplication::setDesktopFileName(name);
    QApplication::setWindowIcon(QIcon::fromTheme(name));
    QCommandLineParser parser;
    parser.addOptions(flowarcOptions());
    platform::parseCommandLineOrExit(parser, application, flowarcDescription());

    TForm1 Form1;
    // Centre minus centre gives the top-left corner: a 646 by 545 window in a free area of 1920 by
    // 1080 goes to (637, 267).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        Form1.move(screen->availableGeometry().center() - Form1.rect().center());
    Form1.show();
    return QApplication::exec();
}
