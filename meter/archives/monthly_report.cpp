/*
 * Produces the text block for one monthly record. The run reads the record at the meter's report
 * day into the operation's book, then looks it up by the period of that same day and appends the
 * lines to the file. The report day therefore has to be derived alike for the read and for the
 * lookup.
 */
#include "meter/archives/monthly_report.h"

#include "meter/archives/archive_requests.h"
#include "meter/archives/report_lines.h"
#include "meter/archives/report_texts.h"
#include "meter/flow_state.h"
#include "meter/link/date_code.h"
#include "meter/operation_scope.h"
#include "meter/params/report_check.h"

namespace archives {

QStringList monthlyLines(const BlockLayout& layout, const records::RecordBook& book,
                         const SelectedDate& date, int reportDay) {
    // The report day stands for the day and the hour stays at 23, as in the request. For March
    // 2024 and report day 25 the arguments are year 24, month 3, day 25.
    const QDateTime period =
        recordPeriod(MonthRecord, date.SelectedYear - meterlink::firstCodableYear,
                     date.SelectedMonth, reportDay);
    return {
        report_texts::monthlyTitle.toString() + titleDate(date.SelectedYear, date.SelectedMonth),
        report_texts::serialPrefix.toString() + serialNumberText(layout),
        QStringLiteral(" "),
        ruleLine(tableRuleLength),
        QStringLiteral(
            "| Сут |   V1,  |   V2,  |   V3   |   V4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |"),
        QStringLiteral(
            "|     |   м3   |   м3   |   м3   |   м3   |   ч  |   ч  |   ч  |   ч  |   ч  |"),
        ruleLine(tableRuleLength),
        tableRow(layout, reportDay, rowValues(book, records::RecordKind::Month, period)),
        QStringLiteral(" "),
    };
}

void runMonthlyReport(FlowState& state, const OperationView& view, QDate picked) {
    const OperationScope scope(state, view, monthlyReportRequests);
    const SelectedDate date = selectArchiveDate(picked);
    params::requireReportFile(state, view, params::MesFile);
    view.setStatusText(QStringLiteral("Считывание месячных архивов"));
    ReadMonthRecord(state, view, date);
    // reportDayOf truncates the parameter just as the read does, so 25.9 gives 25 in both places;
    // rounding to 26 here would miss the record. The same number labels the row.
    writeBlock(state.reports[params::MesFile],
               monthlyLines(blockLayoutOf(state), scope.values(), date,
                            reportDayOf(state.ParamValues.parameter(3))));
    view.setStatusText(QStringLiteral("Архивы записаны"));
}

} // namespace archives
