#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// What modemprep accepts on its command line besides -h/--help and -V/--version, kept apart
// from main() so that a test can hold them against the --help text.
QList<QCommandLineOption> modemprepOptions();
QString modemprepDescription();
