#pragma once

#include "meter/archives/report_lines.h"
#include "meter/archives/selected_date.h"

#include <QDate>
#include <QStringList>

struct FlowState;
struct OperationView;

namespace records {
class RecordBook;
}

namespace archives {

// Lines 1 to 32: title, table head, the 24 hour rows of the picked day and the closing rule.
QStringList hourlyTableLines(const BlockLayout& layout, const records::RecordBook& book,
                             const SelectedDate& date);
// Lines 33 to 36: the day's record and the hours without mains power.
QStringList hourlyDayLines(const BlockLayout& layout, const records::RecordBook& book,
                           const SelectedDate& date);
// Lines 37 to 46: the integrators at the end of the day.
QStringList hourlyIntegratorLines(const BlockLayout& layout, const records::RecordBook& book,
                                  const SelectedDate& date);

// "Часовые": reads the hourly records of the picked day, its daily record and its end-of-day
// integrators, and appends the 46-line block to the "_chas.txt" report file, each part as soon
// as its values are read. Throws platform::PlatformError for a year the meter cannot address
// and platform::IoError when the report file is not open, both before any request.
void runHourlyReport(FlowState& state, const OperationView& view, QDate picked);
// The requests of "Часовые": 24 hourly records, the daily record and the day-end integrators.
constexpr int hourlyReportRequests = 26 * 9;

} // namespace archives
