#pragma once

#include <QDate>
#include <QStringList>

struct FlowState;
struct OperationView;

namespace archives {

// Lines 1 to 32: title, table head, the 24 hour rows of slots 0 to 23 and the closing rule.
QStringList hourlyTableLines(const FlowState& state);
// Lines 33 to 36: the day row of slot `day` and the hours without mains power.
QStringList hourlyDayLines(const FlowState& state, int day);
// Lines 37 to 46: the integrators at the end of the day, from slot `day`.
QStringList hourlyIntegratorLines(const FlowState& state, int day);

// "Часовые": reads the hourly records of the picked day, its daily record and its end-of-day
// integrators, and appends the 46-line block to the "_chas.txt" report file, each part as soon
// as its values are read. Throws platform::PlatformError for a year the meter cannot address
// and platform::IoError when the report file is not open, both before any request.
void runHourlyReport(FlowState& state, const OperationView& view, QDate picked);
// The requests of "Часовые": 24 hourly records, the daily record and the day-end integrators.
constexpr int hourlyReportRequests = 26 * 9;

} // namespace archives
