/*
 * Reads one day's 24 hourly records, its daily record and its day-end integrators, and appends
 * each part to the report file. The line functions format whatever the slots hold at that moment.
 * Hours use slots 0 to 23, while the daily record and the integrators both use the slot of the day
 * number, so runHourlyReport must alternate reading and writing.
 */
#include "meter/archives/hourly_report.h"

#include "meter/archives/archive_requests.h"
#include "meter/archives/report_lines.h"
#include "meter/archives/report_texts.h"
#include "meter/flow_state.h"
#include "meter/link/date_code.h"
#include "meter/operation_scope.h"
#include "meter/params/report_check.h"

namespace archives {
namespace {

// 24 hours in the meter's 1/10000 h counts.
constexpr double fullDayCount = 240000.0;

} // namespace

QStringList hourlyTableLines(const FlowState& state) {
    const SelectedDate& date = state.selected;
    QStringList lines;
    lines << report_texts::hourlyTitle.toString() + u' ' +
                 titleDate(date.SelectedYear, date.SelectedMonth, date.SelectedDay)
          << report_texts::serialPrefix.toString() + u' ' + serialNumberText(state)
          << QStringLiteral(" ")
          << ruleLine(tableRuleLength)
          // "G3)" is how the meter's software has always printed that heading.
          << QStringLiteral(
                 "| Час |   G1,  |   G2,  |   G3)  |   G4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |")
          << QStringLiteral(
                 "|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  |   ч  |   ч  |")
          << ruleLine(tableRuleLength);
    for (int hour = 0; hour <= 23; ++hour)
        lines << tableRow(state, hour, hour, ChannelCells::Rate);
    lines << ruleLine(tableRuleLength);
    return lines;
}

QStringList hourlyDayLines(const FlowState& state, int day) {
    // Table 5 holds column 4, a count of hours with mains power. A count of 230000 leaves 10000,
    // printed as one hour without mains. Slot `day` must still hold the daily record, not the
    // integrators.
    const double mainsCount = state.ArchiveTables.at(5, day);
    return {
        QStringLiteral("|Cут. : ") + recordCells(state, day, ChannelCells::Rate),
        QStringLiteral("      "),
        report_texts::mainsPrefix.toString() + u' ' + hoursText(fullDayCount - mainsCount) +
            QStringLiteral("  "),
        QStringLiteral("      "),
    };
}

QStringList hourlyIntegratorLines(const FlowState& state, int day) {
    QStringList lines{report_texts::integratorTitle.toString()};
    lines << integratorLines(state, slotValues(state, day));
    return lines;
}

void runHourlyReport(FlowState& state, const OperationView& view, QDate picked) {
    const OperationScope scope(state, view, hourlyReportRequests);
    selectArchiveDate(state.selected, picked);
    params::requireReportFile(state, view, params::ChasFile);
    view.setStatusText(QStringLiteral("Считывание часовых архивов"));
    platform::ReportFile& file = state.reports[params::ChasFile];
    const int day = state.selected.SelectedDay;

    ReadHourSeries(state, view);
    // Must come before the daily record is read: on the 15th that record lands in slot 15 and
    // would replace the row of hour 15.
    writeBlock(file, hourlyTableLines(state));
    ReadDayRecord(state);
    // Likewise written before the integrators overwrite the same slot.
    writeBlock(file, hourlyDayLines(state, day));
    ReadDayEndTotals(state, state.selected.SelectedYear - meterlink::firstCodableYear,
                     state.selected.SelectedMonth, day);
    writeBlock(file, hourlyIntegratorLines(state, day));

    view.setStatusText(QStringLiteral("Архивы записаны"));
}

} // namespace archives
