/*
 * Produces the text block for one day: its 24 hours, its daily record and its integrators at the
 * day's end. The run alternates between reading and writing: each read adds records to the
 * operation's book, and the matching line builder then finds them there by kind and period. The
 * builders never talk to the meter, so calling one before its read would find none of that read's
 * records.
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

// Leaves the hour at its default of 23, the closing hour at which both the daily record and the
// day-end integrators are asked for.
QDateTime dayRecordPeriod(const SelectedDate& date, std::uint8_t kind) {
    return recordPeriod(kind, selectedYy(date), date.SelectedMonth, date.SelectedDay);
}

} // namespace

QStringList hourlyTableLines(const BlockLayout& layout, const records::RecordBook& book,
                             const SelectedDate& date) {
    QStringList lines;
    lines << report_texts::hourlyTitle.toString() + u' ' +
                 titleDate(date.SelectedYear, date.SelectedMonth, date.SelectedDay)
          << report_texts::serialPrefix.toString() + u' ' + serialNumberText(layout)
          << QStringLiteral(" ")
          << ruleLine(tableRuleLength)
          // "G3)" is how the meter's software has always printed that heading.
          << QStringLiteral(
                 "| Час |   G1,  |   G2,  |   G3)  |   G4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |")
          << QStringLiteral(
                 "|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  |   ч  |   ч  |")
          << ruleLine(tableRuleLength);
    // The hour is passed explicitly; left out, every row would look up the record of hour 23.
    for (int hour = 0; hour <= 23; ++hour)
        lines << tableRow(layout, hour,
                          rowValues(book, records::RecordKind::Hour,
                                    recordPeriod(HourRecord, selectedYy(date), date.SelectedMonth,
                                                 date.SelectedDay, hour)));
    lines << ruleLine(tableRuleLength);
    return lines;
}

QStringList hourlyDayLines(const BlockLayout& layout, const records::RecordBook& book,
                           const SelectedDate& date) {
    const auto day = rowValues(book, records::RecordKind::Day, dayRecordPeriod(date, DayRecord));
    // Without a daily record the text is still formed, from 0.0, but only for its length: the line
    // then gets that many spaces, so its width stays that of a zero value and no false figure is
    // shown.
    const QString mains = hoursText(day ? hoursLeftOfDay(day->back()) : 0.0);
    return {
        QStringLiteral("|Cут. : ") + recordCells(layout, day),
        QStringLiteral("      "),
        report_texts::mainsPrefix.toString() + u' ' + (day ? mains : QString(mains.size(), u' ')) +
            QStringLiteral("  "),
        QStringLiteral("      "),
    };
}

QStringList hourlyIntegratorLines(const BlockLayout& layout, const records::RecordBook& book,
                                  const SelectedDate& date) {
    QStringList lines{report_texts::integratorTitle.toString()};
    lines << integratorLines(
        layout, rowValues(book, records::RecordKind::DayEnd, dayRecordPeriod(date, DayEndTotals)));
    return lines;
}

void runHourlyReport(FlowState& state, const OperationView& view, QDate picked) {
    const OperationScope scope(state, view, hourlyReportRequests);
    const SelectedDate date = selectArchiveDate(picked);
    params::requireReportFile(state, view, params::ChasFile);
    view.setStatusText(QStringLiteral("Считывание часовых архивов"));
    platform::ReportFile& file = state.reports[params::ChasFile];
    const BlockLayout layout = blockLayoutOf(state);

    ReadHourSeries(state, view, date);
    writeBlock(file, hourlyTableLines(layout, scope.values(), date));
    // This read stores into table slot SelectedDay, which for days 1 to 23 is also the slot of an
    // hour. The report lines are not affected, as they come from the book, where kind and period
    // tell the records apart.
    ReadDayRecordOf(state, date, date.SelectedDay);
    writeBlock(file, hourlyDayLines(layout, scope.values(), date));
    ReadDayEndTotals(state, selectedYy(date), date.SelectedMonth, date.SelectedDay);
    writeBlock(file, hourlyIntegratorLines(layout, scope.values(), date));

    view.setStatusText(QStringLiteral("Архивы записаны"));
}

} // namespace archives
