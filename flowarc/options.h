#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QString>

// What flowarc accepts on its command line besides -h/--help and -V/--version, kept apart from
// main() so that a test can hold them against the --help text.
QList<QCommandLineOption> flowarcOptions();
QString flowarcDescription();
