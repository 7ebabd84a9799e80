#pragma once

#include "meter/archives/report_lines.h"
#include "meter/archives/selected_date.h"

#include <QDate>
#include <QStringList>
#include <optional>

struct FlowState;
struct OperationView;

namespace records {
class KnownValues;
class RecordBook;
} // namespace records

namespace archives {

// Which day closes the month's figures and which month precedes it.
struct DailyReportPlan {
    bool currentMonth = false; // the picked month is the month of the PC clock
    int closingDay = 0;        // yesterday in the current month, else the month's last day
    int previousYy = 0;        // two-digit year of the month before
    int previousMonth = 0;
    int previousMonthDays = 0; // the end of the month before, also its slot
};
DailyReportPlan planDailyReport(const SelectedDate& selected, QDate today);

// Lines 1 to 8 + N: title, table head, one row per day of the month and the closing rule.
// The rows after `lastShownDay` are blank.
QStringList dailyTableLines(const BlockLayout& layout, const records::RecordBook& book,
                            const SelectedDate& date, int lastShownDay = 31);
// Lines 9 + N to 19 + N: the integrators at the closing day.
QStringList dailyClosingLines(const BlockLayout& layout, const DailyReportPlan& plan,
                              const std::optional<RowValues>& closing);
// Lines 20 + N to 31 + N: the increase from the end of the month before to the closing day.
QStringList dailyIncreaseLines(const BlockLayout& layout, const SelectedDate& date,
                               const DailyReportPlan& plan, const std::optional<RowValues>& closing,
                               const std::optional<RowValues>& previousEnd);

// "Суточные": reads the daily records of the picked month and the integrators at its closing
// day and at the end of the month before, and appends the block to the "_sut.txt" report file.
// The current month is taken from view.now(). Throws platform::PlatformError before any request
// for a month whose figures need a year the meter cannot address (outside 2000..2042, and
// January 2000 whose previous month lies in 1999), and platform::IoError when the report file
// is not open (before any request).
//
// With `known` values, only the records it lacks are asked for, up to the closing day, and the
// block is written whole from both; the days after the closing day, which have not closed yet,
// are blank rows then.
void runDailyReport(FlowState& state, const OperationView& view, QDate picked,
                    const records::KnownValues* known = nullptr);
// The requests of "Суточные" for the month of `picked`: its daily records and the integrators
// at two day ends.
int dailyReportRequests(QDate picked);
// The requests of "Суточные" for the month of `picked` on `today` when `known` has what it has.
int dailyReportRequests(QDate picked, QDate today, const records::KnownValues& known);
// The day to pick for the daily report of `month` when the window's picker is not there to
// give one: today in the current month (so the figures close at the end of yesterday), any day
// of another month, which closes at its last day.
QDate dailyReportPick(QDate month, QDate today);

} // namespace archives
