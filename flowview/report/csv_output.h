#pragma once

#include "flowview/report/csv_dialect.h"

#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <memory>

class QTextStream;

namespace flowview {

// Why a CSV export must not write to a path. A CSV only ever creates a regular file or
// replaces a regular file that holds no report (through a temporary file beside it, renamed
// over it): a report file would be lost, and a device, FIFO, socket or folder would be
// replaced by a regular file. Symbolic links are followed to what they name.
enum class OutputRefusal {
    None,
    ReportFile, // named like a report, or holding one
    InputFile,  // one of the files the export reads
    Folder,
    Device,
    Fifo,
    Socket,
    NotRegular,
};

OutputRefusal checkCsvOutput(const QString& path, const QStringList& inputFiles = {});
// English, for the command line: "it is a report file", ...
QString refusalText(OutputRefusal refusal);

// Where a CSV export writes, OUT as --csv gives it: a file, written whole or not at all (a
// temporary file beside it, renamed over it at the end), or "-" for stdout, which streams.
// The exports write plain CSV to device(); in the Russian spreadsheet's format it is turned
// into that format on its way out.
class CsvOutput {
public:
    explicit CsvOutput(QString path, CsvFormat format = CsvFormat::Plain);
    ~CsvOutput();
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Checks OUT before anything is read (stdout always passes): false, after a line on `err`
    // that names OUT and why, when it is refused; `reportFileHint` follows the reason when OUT
    // holds a report.
    bool accepted(const QStringList& inputFiles, QTextStream& err,
                  const char* reportFileHint = "") const;
    // Opens OUT: false, after a line on `err`, when it cannot be written.
    bool open(QTextStream& err);
    QIODevice& device();
    // Ends the export: a file that was `written` whole is put in place, one that was not is
    // dropped, leaving what was there. False, after a line on `err`, when the output failed.
    bool commit(bool written, QTextStream& err);
    // Ends an export that is given up: a file is dropped, leaving what was there.
    void discard();
    // What the messages about OUT end with: "; nothing written" for a file, "" for stdout.
    const char* nothingWritten() const;

private:
    QString path;
    CsvFormat format;
    std::unique_ptr<RussianSpreadsheetDevice> russian;
    QFile standardOutput;
    QSaveFile saveFile;
    QIODevice* opened = nullptr;
};

} // namespace flowview
