#pragma once

#include "meter/archives/selected_date.h"

#include <QDateTime>
#include <cstdint>

namespace records {
class KnownValues;
class RecordBook;
} // namespace records

struct FlowState;
struct OperationView;

// Archive values are read one at a time: each request names a record (ArchiveKind and the
// DateCode of its time) and one quantity of it (ArchiveColumn). The answer goes to the running
// operation as a record, and lands in ArchiveTables at ArchiveSlot, where the rate dump finds it.
// A failed exchange stores whatever the reply buffer then holds, as a record the meter did not
// answer; in the tables the failure shows only through LinkFailed and the link counters.
namespace archives {

enum ArchiveKindCode : std::uint8_t {
    HourRecord = 0,
    DayRecord = 1,
    MonthRecord = 2,
    DayEndTotals = 4,
};

constexpr int archiveColumnCount = 9;

// A count of a whole day can come a little short of 240000 (24 h in 1/10000 h):
// 239901..239999 become 240000; everything else is left as it is.
std::int32_t applyFullDayRule(std::int32_t value);

// The three request variants at the current archiveAddress.
// Command 11, float; stored for columns 0 to 3 only.
void ReadArchiveRate(FlowState& state);
// Command 12, integer, after the full-day rule; a volume's record keeps the meter's count
// beside it for the exports.
void ReadArchiveIncrement(FlowState& state);
// Command 12 with three more tries, integer as it comes.
void ReadArchiveTotal(FlowState& state);

// Columns 0 to 3 as rates, then 4 to 8 as increments, at the kind, DateCode and slot already set.
void ReadArchiveRecord(FlowState& state);

// The sequences below take year, month and day from the date their operation selected.
// Hours 0 to 23 of the day into slots 0 to 23; progress 4 x hour after each, then 100.
void ReadHourSeries(FlowState& state, const OperationView& view, const SelectedDate& date);
// Days 1 to SelectedMonthDays into slots 1 to N; progress 3 x day after each, then 100.
void ReadDaySeries(FlowState& state, const OperationView& view, const SelectedDate& date);
// The daily record of day `day` of the selected month into slot `day`.
void ReadDayRecordOf(FlowState& state, const SelectedDate& date, int day);
// The nine integrators at the end of day `day` of month m of year 2000 + yy, into slot `day`.
void ReadDayEndTotals(FlowState& state, int yy, int month, int day);
// The monthly record at the meter's report day (bank 0 entry 3, truncated) into slot 23;
// progress 100 afterwards.
void ReadMonthRecord(FlowState& state, const OperationView& view, const SelectedDate& date);

// Values known before the read, in place of requests. Each adds to `book` the nine values the
// matching Read would give and returns true; false, adding nothing, unless `known` has every
// column of that record. Days are those of month m of year 2000 + yy.
bool TakeKnownDayRecord(records::RecordBook& book, const records::KnownValues& known, int yy,
                        int month, int day);
bool TakeKnownDayEndTotals(records::RecordBook& book, const records::KnownValues& known, int yy,
                           int month, int day);
// Whether `known` has every column of the record.
bool KnowsDayRecord(const records::KnownValues& known, int yy, int month, int day);
bool KnowsDayEndTotals(const records::KnownValues& known, int yy, int month, int day);

// Where the values of the record that the Reads above ask for with this kind, day of month m of
// year 2000 + yy and hour find their period; every record but the hourly one is asked for at
// its closing hour.
constexpr int closingHour = 23;
QDateTime recordPeriod(std::uint8_t kind, int yy, int month, int day, int hour = closingHour);

// The report day as the meter's parameter gives it: truncated towards zero, held in 16 bits.
std::uint16_t reportDayOf(double parameter);

} // namespace archives
