/*
 * Answers informational and mistyped command lines before a window program creates its
 * QApplication. A trial parse without an application object sorts the arguments; the function then
 * either returns, leaving them to the QApplication, or creates a short-lived QCoreApplication and
 * hands them to parseCommandLineOrExit. The option callback runs for the trial and again for the
 * real parser, so it must be repeatable.
 */
#include "platform/info_options.h"

#include "platform/command_line.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <algorithm>
#include <cstring>

namespace platform {
namespace {

// Compares whole arguments only, and stops at "--", after which everything is positional. A match
// may still be another option's value; the real parser settles that.
bool asksForHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--") == 0)
            return false;
        for (const char* asked : {"-h", "--help", "-V", "--version"}) {
            if (std::strcmp(arg, asked) == 0)
                return true;
        }
    }
    return false;
}

// Whether the arguments hold one of the options that QGuiApplication, QApplication and the X11
// platform take for themselves: then only the QApplication can tell the rest apart.
bool hasApplicationOptions(const QCommandLineParser& parser) {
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
    // One match is enough, even beside a true stranger. The name is cut at "=", so "style=fusion"
    // is looked up as "style".
    return std::any_of(unknown.begin(), unknown.end(), [](const QString& option) {
        return applicationOptions.contains(option.section(u'=', 0, 0));
    });
}

} // namespace

void answerHelpOrVersionWithoutDisplay(int argc, char** argv, const QString& name,
                                       const std::function<void(QCommandLineParser&)>& addOptions,
                                       const QString& description) {
    // A trial first, without an application object: an option it does not know may be one of
    // the QApplication's, which it takes out of the arguments before the program's parser.
    QStringList arguments;
    for (int i = 0; i < argc && argv[i]; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser trial;
    // Reads "-platform" as the single name "platform", as the list above spells it, not as a run
    // of one-letter options.
    trial.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    addOptions(trial);
    trial.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")}));
    trial.addOption(
        QCommandLineOption(QStringList{QStringLiteral("V"), QStringLiteral("version")}));
    const bool parsed = trial.parse(arguments);
    // With "--help -style fusion" the trial fails on "style", so the QApplication gets the
    // arguments. With "--bogus" alone it fails with no such name, and the code goes on to report
    // the error.
    if (!parsed && hasApplicationOptions(trial))
        return;
    if (parsed && !asksForHelpOrVersion(argc, argv))
        return;
    // QCoreApplication keeps a reference to the count, so this copy is declared before it and
    // outlives it; the caller's argc stays untouched.
    int count = argc;
    const QCoreApplication app(count, argv);
    QCoreApplication::setApplicationName(name);
    QCommandLineParser parser;
    addOptions(parser);
    // If this returns, app is destroyed on leaving, and the caller can still create its
    // QApplication.
    parseCommandLineOrExit(parser, app, description);
}

void answerHelpOrVersionWithoutDisplay(int argc, char** argv, const QString& name,
                                       const QList<QCommandLineOption>& options,
                                       const QString& description) {
    answerHelpOrVersionWithoutDisplay(
        argc, argv, name, [&options](QCommandLineParser& parser) { parser.addOptions(options); },
        description);
}

} // namespace platform
