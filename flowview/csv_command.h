#pragma once

#include "flowview/report/csv_dialect.h"

#include <QStringList>

class QCommandLineParser;
class QTextStream;

namespace flowview {

// True when the arguments ask for no window (--csv and its --csv-ru, --statement and its --pdf
// and --xlsx, --help, --version), decided before any application object exists, so that those runs
// need no display.
bool runsWithoutWindow(int argc, char** argv);

// The options of the program: --csv OUT and the report files or folders.
void addViewerOptions(QCommandLineParser& parser);
QString csvOutput(const QCommandLineParser& parser);
// --csv-ru: the CSV in the form a Russian spreadsheet opens as it is.
CsvFormat csvFormat(const QCommandLineParser& parser);
// --csv-ru without --csv: a usage error.
bool csvFormWithoutCsv(const QCommandLineParser& parser);
QString viewerDescription();

// Writes every block of the files (folders expanded) to OUT ("-" for stdout); problems go to
// err as "file:line: text". Returns the exit code: 0 when every file read cleanly, 1 when some
// file had problems or the output could not be written, 2 when no file was given.
int exportCsv(const QString& outPath, const QStringList& paths, QTextStream& err,
              CsvFormat format = CsvFormat::Plain);

} // namespace flowview
