/*
 * Decides, before a QApplication exists, whether a help or version request can be answered with a
 * plain QCoreApplication. A raw scan of the arguments comes first, so an ordinary start creates no
 * application object here. A trial parse then looks for options of the window toolkit: if they are
 * the only unknown ones the function returns, otherwise it hands over to the real parse.
 */
#include "platform/info_options.h"

#include "platform/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace platform {
namespace {

bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* arg = argv[i];
        // What follows "--" is positional, so a later "--help" is no request.
        if (std::strcmp(arg, "--") == 0)
            return false;
        for (const char* asked : {"-h", "--help", "-V", "--version"}) {
            if (std::strcmp(arg, asked) == 0)
                return true;
        }
    }
    return false;
}

// The options that QGuiApplication, QApplication and the X11 platform take for themselves.
bool onlyApplicationOptions(const QCommandLineParser& parser) {
    static const QStringList applicationOptions = {
        QStringLiteral("platform"),      QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"), QStringLiteral("plugin"),
        QStringLiteral("qmljsdebugger"), QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),   QStringLiteral("qwindowtitle"),
        QStringLiteral("reverse"),       QStringLiteral("session"),
        QStringLiteral("style"),         QStringLiteral("stylesheet"),
        QStringLiteral("widgetcount"),   QStringLiteral("display"),
        QStringLiteral("geometry"),      QStringLiteral("name"),
        QStringLiteral("title"),         QStringLiteral("visual"),
        QStringLiteral("ncols"),         QStringLiteral("cmap"),
        QStringLiteral("nograb"),        QStringLiteral("dograb"),
        QStringLiteral("sync"),          QStringLiteral("dialogs"),
    };
    const QStringList unknown = parser.unknownOptionNames();
    // A parse can also fail with no unknown option, for example on a missing value; all_of would
    // be true for that empty list.
    return !unknown.isEmpty() &&
           std::all_of(unknown.begin(), unknown.end(), [](const QString& option) {
               return applicationOptions.contains(option.section(u'=', 0, 0));
           });
}

} // namespace

void answerHelpOrVersionWithoutDisplay(int argc, char** argv, const QString& name,
                                       const QList<QCommandLineOption>& options,
                                       const QString& description) {
    if (!asksForHelpOrVersion(argc, argv))
        return;
    // QCoreApplication keeps a reference to its count, so it gets a local declared before it, and
    // argc stays as it was.
    int count = argc;
    const QCoreApplication app(count, argv);
    QCoreApplication::setApplicationName(name);
    // A trial first: an option it does not know may be one of the QApplication's.
    QCommandLineParser trial;
    // Makes "-platform" one option named platform instead of the letters p, l, a and so on.
    trial.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    trial.addOptions(options);
    trial.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    trial.addOption(
        QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));
    if (!trial.parse(QCoreApplication::arguments()) && onlyApplicationOptions(trial))
        return;
    // A fresh parser, because parseCommandLineOrExit adds the help and version options itself.
    QCommandLineParser parser;
    parser.addOptions(options);
    parseCommandLineOrExit(parser, app, description);
}

} // namespace platform
