/*
 * Finds the value flags of a report table's cell by rebuilding the meter record that the cell
 * stands for and handing it to the flag rules for records; a cell that yields no record has no
 * flags.
 */
#include "flowview/report/cell_flags.h"

#include "meter/archives/report_lines.h"
#include "meter/records/value_flags.h"

#include <optional>

namespace flowview {

namespace {

// The last column that can become a record: columns 0 to 8 are considered, later ones are not
// flagged.
constexpr qsizetype tcCell = 8;

// The value the row's cell stands for, as the core would have handed it on at the read.
std::optional<records::ValueRecord> cellRecord(const ReportBlock& block, const ReportRow& row,
                                               qsizetype column) {
    // The range checks come before the cell is touched, as `||` stops at the first true one.
    if (block.kind == ReportKind::Parameters || column < 0 || column > tcCell ||
        column >= row.cells.size() || !row.cells[column].isNumber() || !row.date.isValid())
        return std::nullopt;
    records::ValueRecord record;
    // Under an hourly table the day's own record ("Сут.") has no hour.
    if (block.kind == ReportKind::Hourly && row.hour >= 0) {
        // Hour 24 would make an invalid QTime, so such a row gives no record.
        if (row.hour > 23)
            return std::nullopt;
        record.kind = records::RecordKind::Hour;
        record.period = wallClock(row.date, QTime(row.hour, 0));
    } else if (block.kind == ReportKind::Monthly) {
        record.kind = records::RecordKind::Month;
        // A month is identified by its first day: a row dated 17 March gets 1 March, 00:00.
        record.period = wallClock(QDate(row.date.year(), row.date.month(), 1), QTime(0, 0));
    } else {
        record.kind = records::RecordKind::Day;
        record.period = wallClock(row.date, QTime(0, 0));
    }
    // The column alone does not settle the quantity: monthly tables are laid out by volume, hourly
    // and daily ones by flow rate.
    const archives::RowPosition at =
        archives::rowPosition(static_cast<std::size_t>(column), block.kind == ReportKind::Monthly
                                                                    ? records::Quantity::Volume
                                                                    : records::Quantity::FlowRate);
    record.channel = at.channel;
    record.quantity = at.quantity;
    record.value = row.cells[column].value;
    record.answered = !row.cells[column].unanswered;
    return record;
}

} // namespace

unsigned cellFlags(const ReportBlock& block, const ReportRow& row, qsizetype column) {
    const auto record = cellRecord(block, row, column);
    return record ? records::valueFlags(*record, std::nullopt) : 0U;
}

} // namespace flowview
