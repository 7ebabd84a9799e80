#pragma once

#include <QStringList>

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

} // namespace flowview
