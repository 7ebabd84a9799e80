#pragma once

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QString>

namespace platform {

// The version of the VQ530 tools, as the build sets it.
QString toolsVersion();

// The "Environment:" section that closes every program's --help: where the Windows world
// lives and what decides the decimal separator of the reports.
QString environmentHelp();

// Sets the application's name and version, adds -h/--help and -V/--version, and parses the
// arguments. --help prints the usage, the options, `description` and the environment section
// to stdout and exits 0; --version prints the GNU version lines and exits 0; an unknown option
// or a missing value prints the message and a hint to stderr and exits 2.
void parseCommandLineOrExit(QCommandLineParser& parser, const QCoreApplication& app,
                            const QString& description);

} // namespace platform
