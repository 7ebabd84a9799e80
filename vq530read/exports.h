#pragma once

#include "vq530read/node_reading.h"

#include <QByteArray>
#include <QFile>
#include <QJsonObject>
#include <QString>
#include <QStringList>

// The machine-readable copies of a reading, beside the report files (which stay as they are).
// Numbers use a point and the shortest text that reads back to the same double; a value whose
// request failed on every try, NaN and the infinities have no number: an empty CSV cell, a
// JSON null.
namespace vq530read {

// One JSON object per node: node, name, phone (as dialled; phoneEntry the node file's entry
// when the dial field cut it), ok, failures, pcTime, serial, reportStamp,
// clock, parameters, current and archives (each archive value with its report, record, time,
// channel, quantity, unit, value and complete: whether its report ran to its end).
QJsonObject nodeJson(const NodeReading& reading);
// The object as one line of compact JSON, ended by a line feed.
QByteArray nodeJsonLine(const NodeReading& reading);

// The CSV files of one report kind: file name, header row, and the rows of a reading.
struct CsvTable {
    QString fileName;
    QStringList header;
    QList<QStringList> rows;
};
QList<CsvTable> csvTables(const NodeReading& reading);

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR or LF.
QString csvField(const QString& text);
// A number as the exports write it; empty for no value.
QString exportNumber(double value, bool answered = true);

// Appends `rows` to a file opened unbuffered for appending, `header` before them when the file
// is empty, under a lock against other writers; on a failed write the file is cut back to its
// former end, so it never keeps part of a line. A file that does not begin with a non-empty
// `header` (one an older version wrote, opened for reading too) is left as it is. Returns an
// English message naming the file and the cause, else an empty text.
QString appendWhole(QFile& file, const QByteArray& header, const QByteArray& rows);

// Appends the reading's rows to the CSV files in `folder` (created when missing), writing the
// header into each file that is new or empty. Returns an English message when a file cannot
// be written, else an empty text.
QString appendCsv(const QString& folder, const NodeReading& reading);

} // namespace vq530read
