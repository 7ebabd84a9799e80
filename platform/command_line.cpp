/*
 * Gives the programs one shared way to answer --help, --version and a bad command line. The caller
 * adds its own options and sets the application name first; parsing then either returns with the
 * parser filled or ends the process. Errors are checked before help, and help before version, so a
 * mistyped option beside --help still exits 2.
 */
#include "platform/command_line.h"

#include "platform/journal_priority.h"

#include <QTextStream>
#include <cstdio>
#include <cstdlib>

#ifndef VQ530_VERSION
#define VQ530_VERSION "0"
#endif

namespace platform {

QString toolsVersion() {
    // The macro must expand to a quoted string, since QStringLiteral accepts only a literal.
    return QStringLiteral(VQ530_VERSION);
}

QString environmentHelp() {
    return QStringLiteral(
        "Environment:\n"
        "  VQ530_PREFIX  the folder that plays the PC (default ~/.vq530): drive C is\n"
        "                $VQ530_PREFIX/drive_c, reports go to drive_c/vq530_4/arc/, the node\n"
        "                file is drive_c/vq530_4/gsm_csd.ini; COM port N is\n"
        "                $VQ530_PREFIX/dosdevices/comN where that exists, else /dev/ttyS<N-1>\n"
        "  LC_ALL, LC_NUMERIC, LANG\n"
        "                the locale; it decides the decimal separator of the reports\n"
        "                (ru_RU.UTF-8 gives a comma, C.UTF-8 a point)\n");
}

void parseCommandLineOrExit(QCommandLineParser& parser, const QCoreApplication& app,
                            const QString& description) {
    QCoreApplication::setApplicationVersion(toolsVersion());
    parser.setApplicationDescription(description);
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help and exit."));
    const QCommandLineOption version({QStringLiteral("V"), QStringLiteral("version")},
                                     QStringLiteral("Show the version and exit."));
    parser.addOption(help);
    parser.addOption(version);
    const QString name = QCoreApplication::applicationName();
    if (!parser.parse(app.arguments())) {
        // Both values go into one arg call, so a "%1" inside a mistyped option stays as typed.
        const QString message = QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n")
                                    .arg(name, parser.errorText());
        // The message has two lines; where stderr is the journal each gets its own "<3>", so the
        // hint is logged as an error too.
        std::fputs(qPrintable(forStandardError(LogPriority::Error, message)), stderr);
        std::exit(2);
    }
    if (parser.isSet(help)) {
        QTextStream out(stdout);
        // Qt names the program as it was started ("./build/bin/flowarc"); the usage line
        // names it as it is installed.
        QString text = parser.helpText();
        const QString started = app.arguments().value(0);
        // The 7 below is the length of "Usage: ", the offset where the program's name begins.
        if (text.startsWith(QStringLiteral("Usage: ") + started))
            text.replace(7, started.size(), name);
        out << text << '\n' << environmentHelp();
        // std::exit does not destroy locals, so without this flush the stream's buffered text
        // would be lost.
        out.flush();
        std::exit(0);
    }
    if (parser.isSet(version)) {
        QTextStream out(stdout);
        out << name << " (VQ530 tools) " << toolsVersion() << '\n'
            << "This is free software: you are free to change and redistribute it.\n"
            << "There is NO WARRANTY, to the extent permitted by law.\n";
        out.flush();
        std::exit(0);
    }
}

} // namespace platform
