#pragma once

#include "flowview/report/message_text.h"
#include "meter/records/value_decoding.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <limits>
#include <utility>

// One report block as the viewer holds it: the values of one press of a report button,
// read back from the fixed text layout of its file.
namespace flowview {

enum class ReportKind { Parameters, Hourly, Daily, Monthly };

// A number as the report printed it: its value (NaN, an infinity or finite) and the decimals
// it was printed with, so that a table or an export shows the digits of the file. A cell
// without a number (asterisks of a password, a missing value) has decimals -1 and value NaN.
// `unanswered` marks a number that is only what the report prints for a request the meter did
// not answer on any try (the fill of its reply, see fill_cells.h), or one worked out from it.
struct Cell {
    double value = std::numeric_limits<double>::quiet_NaN();
    qint8 decimals = -1;
    bool unanswered = false;

    bool isNumber() const { return decimals >= 0; }
    bool isFinite() const { return isNumber() && std::isfinite(value); }
    // A number the meter gave: one to plot, sum and export as read.
    bool isReading() const { return isFinite() && !unanswered; }
};

// One table row: an hour, a day, the day's record under an hourly table ("Сут."), the month's
// record, or one parameter. Archive rows carry their cells; parameter rows carry the texts
// as printed as well, because some of them are no numbers.
struct ReportRow {
    QString label;
    QDate date;    // the day (hourly and daily rows), the month's first day (monthly)
    int hour = -1; // 0 to 23 for the rows of an hourly table
    QList<Cell> cells;
    QStringList texts; // parameter rows only
};

// A labelled value under the table: an integrator, an increase, the hours without mains.
struct SummaryLine {
    QString label;
    QString unit;
    Cell cell;
};

enum class SectionKind { MainsAbsence, Totals, Increase };

struct ReportSection {
    SectionKind kind = SectionKind::Totals;
    QString title;
    QDateTime time; // the end of the day the values stand at
    QList<SummaryLine> lines;
};

struct ReportBlock {
    ReportKind kind = ReportKind::Hourly;
    QString filePath;
    qint64 firstLine = 0; // 1-based line of the title
    QString serial;
    QDate period; // the day of an hourly block, the month's first day of a daily or monthly one
    QDateTime connectionTime; // from the file name, when it follows the report naming
    QStringList columns;      // the report's own column names, the row label first
    QStringList units;        // one per column; empty for the row label
    QList<ReportRow> rows;
    QList<ReportSection> sections;
    bool complete = false;
};

// The times of the reports are the meter's and the PC's wall clock, without a zone, held as
// the core holds the meter's times, so that no zone rule (a summer-time gap) shifts them.
inline QDateTime wallClock(QDate date, QTime time) {
    return records::meterWallTime(date, time);
}
// 2024-05-05T05:00:00, without a zone.
inline QString isoWallClock(const QDateTime& time) {
    return records::wallTimeText(time);
}

// A problem found while reading a file; line 0 means the file as a whole.
struct ParseMessage {
    ParseMessage() = default;
    ParseMessage(QString filePath, qint64 line, MessageText said)
        : filePath(std::move(filePath)), line(line), text(std::move(said.english)),
          russian(std::move(said.russian)) {}

    QString filePath;
    qint64 line = 0;
    QString text;    // English
    QString russian; // the same for the window

    QString toString() const;   // "path:line: text", for the command line
    QString windowText() const; // "path, строка N: текст"
};

QString kindName(ReportKind kind);      // English, for logs and exports: "hourly", ...
QString kindTitle(ReportKind kind);     // Russian, for the window: "Часовой", ...
QString periodText(const ReportBlock&); // as the report's title writes it: 2024.05.05

} // namespace flowview
