#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>
#include <functional>

class QCommandLineParser;

namespace platform {

// A window program must answer --help and --version, and name a mistyped option, on a machine
// without a display, where a QApplication would not start (and would abort). When the
// arguments ask for help or the version, or hold an option that is neither the program's
// (`addOptions` adds them) nor one of the QApplication's, this parses them without one (under
// `name`, with -h/--help and -V/--version) and exits as parseCommandLineOrExit does. It
// returns, to let the QApplication parse them, when they ask for neither and hold no stranger,
// or when they hold what only the QApplication knows (its -platform, -style and such).
void answerHelpOrVersionWithoutDisplay(int argc, char** argv, const QString& name,
                                       const std::function<void(QCommandLineParser&)>& addOptions,
                                       const QString& description);
void answerHelpOrVersionWithoutDisplay(int argc, char** argv, const QString& name,
                                       const QList<QCommandLineOption>& options,
                                       const QString& description);

} // namespace platform
