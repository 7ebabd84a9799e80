#pragma once

#include "flowview/report/message_text.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

class QIODevice;

// The frame trace that flowarc and vq530read keep (meter/link/frame_trace.h): one JSON object
// per line. Read window-free, line by line with a bound on every line and on the file, so that
// any bytes at all give rows: a line that is no event of a trace is a row of its own that says
// why, and the lines after it still read.
namespace flowview {

enum class TraceProblem {
    None,
    NotJson,       // not a JSON text (or not whole)
    NotObject,     // JSON, but no object
    MissingFields, // no "dir" or "kind" text
    BadField,      // a field of the wrong type ("request" not a whole number, "hex" no text...)
    TooLong,       // longer than maxTraceLine: cut, not read
};
// In English, for the command line and the CSV.
QString traceProblemText(TraceProblem problem);

struct TraceRow {
    qint64 line = 0; // 1-based line of the file
    TraceProblem problem = TraceProblem::None;
    QString time;
    QString node;
    QString op;
    std::optional<qint64> request;
    std::optional<qint64> tryNumber;
    QString dir;     // "tx", "rx" (or whatever the line says)
    QString kind;    // "frame", "modem"
    QString outcome; // empty for a frame sent and for modem lines
    QString hex;
    QString text;
    QString raw; // a bad line as it was (cut to a screenful), for the reader to see
};

constexpr qsizetype maxTraceLine = 64 * 1024;
constexpr qint64 largestTraceFile = 256LL * 1024 * 1024;

// True when the first line that is not blank is a JSON object with "dir" and "kind".
bool looksLikeTrace(QIODevice& device);
// The same for a file; false for anything that cannot be opened as a regular file.
bool isTraceFile(const QString& path);

// One line of a trace.
TraceRow parseTraceLine(QByteArrayView line, qint64 number);
// Every line of the device, blank lines left out, up to `byteLimit` bytes.
QList<TraceRow> readTrace(QIODevice& device, qint64 byteLimit = largestTraceFile);
// A file; on failure nothing, and `problem` says why, the file's path first.
QList<TraceRow> readTraceFile(const QString& path, MessageText* problem);

// The rows as CSV (UTF-8, LF, a header row): file, line, time, node, op, request, try, dir,
// kind, outcome, hex, text, problem. False once a write failed.
bool writeTraceCsvHeader(QIODevice& out);
bool writeTraceCsv(QIODevice& out, const QString& file, const QList<TraceRow>& rows);

} // namespace flowview
