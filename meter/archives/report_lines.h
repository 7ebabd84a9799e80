#pragma once

#include "meter/archives/report_texts.h"
#include "meter/link/param_values.h"
#include "meter/params/column_formats.h"
#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

struct FlowState;

namespace platform {
class ReportFile;
}

namespace records {
class RecordBook;
}

// The pieces that the hourly, daily and monthly reports share: rules, title date, serial
// number, table rows and integrator lines, laid out from the records an operation read.
namespace archives {

// What a block's layout takes besides the values: the cell formats of the channels, their
// decimal divisors (the integrator increases are worked out in the meter's whole counts) and
// the meter's serial number.
struct BlockLayout {
    params::ColumnFormats formats{};
    meterlink::DecimalDivisorTable divisors{};
    double serialNumber = 0;
};
BlockLayout blockLayoutOf(const FlowState& state);

// The nine values of one record in the order its row lists them: the channels 1 to 4 (flow
// rates of an hourly or daily record, volumes of a monthly record or of day-end integrators),
// B1 to B4, then Tc, in m3/h, m3 and hours.
using RowValues = std::array<double, 9>;
// The channel and quantity at `position` of a row, with `channelQuantity` for the channels
// (and for the cells of a report file read back in the same order).
struct RowPosition {
    int channel;
    records::Quantity quantity;
};
RowPosition rowPosition(std::size_t position, records::Quantity channelQuantity);
// None unless `book` has all nine values of the record (kind, period).
std::optional<RowValues> rowValues(const records::RecordBook& book, records::RecordKind kind,
                                   const QDateTime& period);
// Value by value, `end` less `start`, subtracted in the meter's whole counts so that the
// difference is exactly the one the meter's counters give.
RowValues increase(const BlockLayout& layout, const RowValues& end, const RowValues& start);
// The hours of a day that `hours` leaves, in whole counts too.
double hoursLeftOfDay(double hours);

QString ruleLine(int length);
using report_texts::tableRuleLength;
// "2024.05" or, with a day, "2024.05.17".
QString titleDate(int year, int month);
QString titleDate(int year, int month, int day);
// The meter's serial number, left-aligned in six characters.
QString serialNumberText(const BlockLayout& layout);

// Hours in four characters with two decimals.
QString hoursText(double hours);
// The nine cells of a record, channels, B1 to B4, then Tc, each followed by " | "; blank in
// the widths of a zero row when the record is not there.
QString recordCells(const BlockLayout& layout, const std::optional<RowValues>& values);
// "| 05: | " and the nine cells.
QString tableRow(const BlockLayout& layout, int rowNumber, const std::optional<RowValues>& values);
// A row of a record that was not read: its number and bars, the cells blank in the widths
// of a zero row, so that a reader of the layout finds the row and no value in it.
QString blankTableRow(const BlockLayout& layout, int rowNumber);

// The nine integrator lines (V1..V4, В1..В4, ТC), each ended by two blanks; the numbers blank
// when the record is not there.
QStringList integratorLines(const BlockLayout& layout, const std::optional<RowValues>& values);

// Writes the lines as one block, whole or not at all, so a finished part of a report survives
// what follows and a failed part leaves nothing behind.
void writeBlock(platform::ReportFile& file, const QStringList& lines);

} // namespace archives
