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

// The nine lines of the monthly block: title, table head and the month's record, numbered with
// the report day it was asked for at.
QStringList monthlyLines(const BlockLayout& layout, const records::RecordBook& book,
                         const SelectedDate& date, int reportDay);

// "Месячные": reads the monthly record of the picked month at the meter's report day and
// appends the block to the "_mes.txt" report file. Throws platform::PlatformError for a year the
// meter cannot address (before any request) and platform::IoError when the report file is not
// open (before any request).
void runMonthlyReport(FlowState& state, const OperationView& view, QDate picked);
// The requests of "Месячные": the nine values of one monthly record.
constexpr int monthlyReportRequests = 9;

} // namespace archives
