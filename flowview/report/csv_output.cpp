/*
 * Guards the path a CSV export writes to and carries the export through to its end. The calls run
 * in order: accepted() before reading, open(), writes to device(), then commit() or discard().
 * `opened` points to whichever of the two devices is in use, and comparing it with the save file
 * tells whether the output can still be taken back; what went to stdout cannot. With the Russian
 * format a converting device sits on top of the opened one.
 */
#include "flowview/report/csv_output.h"

#include "flowview/report/local_file.h"
#include "flowview/report/report_file_name.h"
#include "flowview/report/report_parser.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

namespace flowview {

namespace {

// Enough for the first block of any layout.
constexpr qint64 headToCheck = 64 * 1024;

// Parses only the first 64 KiB and counts the blocks found, so a large file is not read whole.
// Parse messages are ignored: one block is enough, however damaged the rest.
bool holdsReport(const QString& path) {
    QFile file;
    if (!openRegularFile(file, path, nullptr))
        return false; // unreadable: saving over it fails on its own if it is not writable
    QByteArray head = file.read(headToCheck);
    QBuffer buffer(&head);
    buffer.open(QIODevice::ReadOnly);
    int blocks = 0;
    parseReport(
        buffer, path, [&](ReportBlock&&) { ++blocks; }, [](const ParseMessage&) {});
    return blocks > 0;
}

} // namespace

// The file type comes first, so that only a regular file is ever opened to look for a report. Then
// the cheap tests of name and identity run before the one that reads contents.
OutputRefusal checkCsvOutput(const QString& path, const QStringList& inputFiles) {
    const LocalFile target = statFile(path);
    switch (target.type) {
    case LocalFile::Type::Missing:
    // Nothing can be read here, so only the name decides.
    case LocalFile::Type::Unknown:
        // A new file (through a broken link too); a path that cannot be reached fails on saving.
        return hasReportSuffix(QFileInfo(path).fileName()) ? OutputRefusal::ReportFile
                                                           : OutputRefusal::None;
    case LocalFile::Type::Regular:
        break;
    case LocalFile::Type::Folder:
        return OutputRefusal::Folder;
    case LocalFile::Type::Device:
        return OutputRefusal::Device;
    case LocalFile::Type::Fifo:
        return OutputRefusal::Fifo;
    case LocalFile::Type::Socket:
        return OutputRefusal::Socket;
    case LocalFile::Type::Other:
        return OutputRefusal::NotRegular;
    }
    const QFileInfo info(path);
    // Both names count: a link called out.csv that leads to a file with a report's suffix is
    // refused as well.
    if (hasReportSuffix(info.fileName()) ||
        hasReportSuffix(QFileInfo(info.canonicalFilePath()).fileName()))
        return OutputRefusal::ReportFile;
    for (const QString& input : inputFiles)
        if (statFile(input).sameFileAs(target))
            return OutputRefusal::InputFile;
    return holdsReport(path) ? OutputRefusal::ReportFile : OutputRefusal::None;
}

QString refusalText(OutputRefusal refusal) {
    switch (refusal) {
    case OutputRefusal::None:
        break;
    case OutputRefusal::ReportFile:
        return QStringLiteral("it is a report file");
    case OutputRefusal::InputFile:
        return QStringLiteral("it is one of the files to read");
    case OutputRefusal::Folder:
        return QStringLiteral("it is a folder");
    case OutputRefusal::Device:
        return QStringLiteral("it is a device");
    case OutputRefusal::Fifo:
        return QStringLiteral("it is a FIFO");
    case OutputRefusal::Socket:
        return QStringLiteral("it is a socket");
    case OutputRefusal::NotRegular:
        return QStringLiteral("it is not a regular file");
    }
    return {};
}

// The save file takes the member, not the parameter, which has been moved from by then. This
// relies on `path` being declared before `saveFile`.
CsvOutput::CsvOutput(QString path, CsvFormat format)
    : path(std::move(path)), format(format), saveFile(this->path) {}

CsvOutput::~CsvOutput() = default;

bool CsvOutput::accepted(const QStringList& inputFiles, QTextStream& err,
                         const char* reportFileHint) const {
    if (path == u"-")
        return true;
    const OutputRefusal refusal = checkCsvOutput(path, inputFiles);
    if (refusal == OutputRefusal::None)
        return true;
    err << "flowview: not writing the CSV to " << path << ": " << refusalText(refusal)
        << (refusal == OutputRefusal::ReportFile ? reportFileHint : "") << "; nothing written\n";
    return false;
}

bool CsvOutput::open(QTextStream& err) {
    if (path == u"-") {
        if (standardOutput.open(stdout, QIODevice::WriteOnly))
            opened = &standardOutput;
    } else if (saveFile.open(QIODevice::WriteOnly)) {
        opened = &saveFile;
    }
    if (!opened)
        err << "flowview: cannot write " << path << ": "
            << (path == u"-" ? standardOutput.errorString() : saveFile.errorString()) << '\n';
    // Set up only after the target is open, because opening the converter writes the byte order
    // mark to it at once.
    if (opened && format == CsvFormat::RussianSpreadsheet) {
        russian = std::make_unique<RussianSpreadsheetDevice>(*opened);
        russian->open(QIODevice::WriteOnly);
    }
    return opened != nullptr;
}

// Valid only after open() has returned true, as `opened` is null until then.
QIODevice& CsvOutput::device() {
    return russian ? static_cast<QIODevice&>(*russian) : *opened;
}

// `written` is the caller's verdict on its own writes; for a file, true still becomes false when
// the final rename fails. On stdout there is nothing to put in place, so the verdict stands as
// given.
bool CsvOutput::commit(bool written, QTextStream& err) {
    // Has to precede the save file's commit, which closes the file the last line must go into.
    if (russian)
        russian->close(); // its last line, if it had no LF
    // Taken before the file is cancelled, so the message gives the reason the writing failed.
    QString why = opened->errorString();
    if (opened == &saveFile) {
        if (!written) {
            saveFile.cancelWriting();
        } else if (!saveFile.commit()) {
            written = false;
            why = saveFile.errorString();
        }
    }
    if (!written)
        err << "flowview: cannot write " << path << ": " << why << nothingWritten() << '\n';
    return written;
}

// Does nothing for stdout, or when no output was opened.
void CsvOutput::discard() {
    if (opened == &saveFile)
        saveFile.cancelWriting();
}

const char* CsvOutput::nothingWritten() const {
    return opened == &saveFile ? "; nothing written" : "";
}

} // namespace flowview
