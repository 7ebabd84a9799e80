#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

namespace platform {

// A window program must answer --help and --version on a machine without a display, where a
// QApplication would not start. When the arguments ask for either, this parses them without
// one (under `name`, with `options`, -h/--help and -V/--version) and exits as
// parseCommandLineOrExit does. It returns, to let the QApplication parse them, when they ask
// for neither, or when they hold what only the QApplication knows (its -platform, -style and
// such), which leaves it no display-free answer.
void answerHelpOrVersionWithoutDisplay(int argc, char** argv, const QString& name,
                                       const QList<QCommandLineOption>& options,
                                       const QString& description);

} // namespace platform
