#include "flowview/report/csv_export.h"

#include "flowview/report/cell_flags.h"
#include "flowview/report/report_number.h"
#include "meter/records/value_flags.h"

#include <QIODevice>

namespace flowview {

namespace {

// G1..G4, V1..V4, B1..B4, Tc: 13 archive columns, then the parameter name and four values.
constexpr qsizetype archiveColumns = 13;
constexpr qsizetype parameterColumns = 5;
constexpr qsizetype firstV = 4;
constexpr qsizetype firstB = 8;
constexpr qsizetype tc = 12;

// The nine cells of a row or an integrator block in report order (four channels, B1..B4, Tc)
// into the archive columns; the channels land in G or V.
QStringList archiveValues(const QList<Cell>& cells, bool volumes) {
    // Starts as 18 empty strings, so a short row still fills every column and the flags stay under
    // their heading.
    QStringList values(archiveColumns + parameterColumns);
    for (qsizetype i = 0; i < cells.size() && i < 9; ++i) {
        // With volumes, cell 1 goes to 4 + 1 = 5 (V2), otherwise to 1 (G2); cell 5 goes to 8 + 5 -
        // 4 = 9 (B2) and cell 8 to 12 (Tc).
        const qsizetype column = i < 4 ? (volumes ? firstV + i : i) : (i < 8 ? firstB + i - 4 : tc);
        values[column] = csvNumber(cells[i]);
    }
    return values;
}

// The flags of the row's values together, named as the reader's exports name them.
QString rowFlags(const ReportBlock& block, const ReportRow& row) {
    // The bits of all cells are merged, so the names tell what is wrong in the row but not in
    // which cell.
    unsigned flags = 0;
    for (qsizetype i = 0; i < row.cells.size(); ++i)
        flags |= cellFlags(block, row, i);
    return records::flagNames(flags);
}

} // namespace

QString csvNumber(const Cell& cell) {
    // An infinity is no reading, as NaN is not: an empty cell, as the reader's CSV writes it.
    if (!cell.isReading())
        return {};
    return printedNumber(cell);
}

// Leaves text bare unless it holds a comma, quote, CR or LF; a "b" becomes "a ""b""".
QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') &&
        !text.contains(u'\r'))
        return text;
    QString quoted = text;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

// The device is only referred to, not owned, so it must outlive the writer.
CsvWriter::CsvWriter(QIODevice& out) : device_(out), out_(&out) {
    out_.setEncoding(QStringConverter::Utf8);
}

void CsvWriter::writeHeader() {
    // 25 names: 6 that writeRecord() writes first, 13 archive columns, 5 parameter columns and the
    // flags. A change to the column constants or to writeRecord() needs the same change here.
    out_ << "file,line,meter,report,record,time,G1,G2,G3,G4,V1,V2,V3,V4,B1,B2,B3,B4,Tc,"
            "parameter,value1,value2,value3,value4,flags\n";
}

void CsvWriter::writeRecord(const ReportBlock& block, const QString& record, const QString& time,
                            const QStringList& values, const QString& flags) {
    // The kind, record and time go out without csvField(), so they must never hold a comma, quote
    // or line break.
    out_ << csvField(block.filePath) << ',' << block.firstLine << ',' << csvField(block.serial)
         << ',' << kindName(block.kind) << ',' << record << ',' << time;
    for (const QString& value : values)
        out_ << ',' << csvField(value);
    out_ << ',' << csvField(flags) << '\n';
}

void CsvWriter::writeBlock(const ReportBlock& block) {
    if (block.kind == ReportKind::Parameters) {
        const QString time =
            block.connectionTime.isValid() ? isoWallClock(block.connectionTime) : QString();
        for (const ReportRow& row : block.rows) {
            QStringList values(archiveColumns + parameterColumns);
            values[archiveColumns] = row.label;
            for (qsizetype i = 0; i < row.cells.size() && i < 4; ++i)
                values[archiveColumns + 1 + i] = csvNumber(row.cells[i]);
            writeRecord(block, QStringLiteral("parameter"), time, values);
        }
        return;
    }
    for (const ReportRow& row : block.rows) {
        QString record;
        QString time;
        if (block.kind == ReportKind::Monthly) {
            record = QStringLiteral("month");
            time = row.date.toString(QStringLiteral("yyyy-MM"));
        } else if (row.hour >= 0) {
            record = QStringLiteral("hour");
            time = isoWallClock(wallClock(row.date, QTime(row.hour, 0)));
        } else {
            record = QStringLiteral("day");
            time = row.date.toString(Qt::ISODate);
        }
        writeRecord(block, record, time,
                    archiveValues(row.cells, block.kind == ReportKind::Monthly),
                    rowFlags(block, row));
    }
    // The hours without mains are left out: they are 24 h less the day row's Tc.
    for (const ReportSection& section : block.sections) {
        if (section.kind == SectionKind::MainsAbsence)
            continue;
        QList<Cell> cells;
        unsigned flags = 0;
        for (const SummaryLine& line : section.lines) {
            cells.append(line.cell);
            flags |= line.cell.unanswered ? records::NotAnswered : 0U;
        }
        writeRecord(block,
                    section.kind == SectionKind::Increase ? QStringLiteral("increase")
                                                          : QStringLiteral("totals"),
                    isoWallClock(section.time), archiveValues(cells, true),
                    records::flagNames(flags));
    }
}

// The flush comes first because a failed write may show in the status only once the buffered text
// reaches the device.
bool CsvWriter::ok() {
    out_.flush();
    return out_.status() == QTextStream::Ok && device_.isOpen();
}

} // namespace flowview
