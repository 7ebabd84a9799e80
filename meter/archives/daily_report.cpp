/*
 * Produces the text block for one month of daily figures and drives the meter reads behind it. A
 * plan is worked out first from the picked date and the PC clock; it fixes the closing day and the
 * end of the month before. Reads put records into the running operation's book, and the line
 * builders only look them up there by kind and period, so a part has to be read before it is built
 * and appended to the file. The reads either cover the whole month or fill in just what the known
 * values lack.
 */
#include "meter/archives/daily_report.h"

#include "meter/archives/archive_requests.h"
#include "meter/archives/report_texts.h"
#include "meter/flow_state.h"
#include "meter/link/date_code.h"
#include "meter/operation_scope.h"
#include "meter/params/report_check.h"
#include "meter/records/known_values.h"
#include "meter/records/record_book.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace archives {
namespace {

QString closingDayTail(int day) {
    return platform::formatDigits(day, 2) + QStringLiteral(" числа:");
}

// DayEndTotals is the kind used in requests and RecordKind::DayEnd the one used in the book; both
// must mean the same record. No hour is passed, so the period is that of hour 23, at which the
// day-end read asks.
std::optional<RowValues> dayEndValues(const records::RecordBook& book, int yy, int month, int day) {
    return rowValues(book, records::RecordKind::DayEnd, recordPeriod(DayEndTotals, yy, month, day));
}

} // namespace

// Picking 15 March 2024 on that same day closes at day 14 and compares with 29 February; picking
// it in April closes at 31 March.
DailyReportPlan planDailyReport(const SelectedDate& selected, QDate today) {
    DailyReportPlan plan;
    plan.currentMonth =
        today.year() == selected.SelectedYear && today.month() == selected.SelectedMonth;
    // In the current month this counts back from the picked day, not from the clock. The 1st gives
    // 0, and the loops from day 1 to the closing day then do nothing.
    plan.closingDay = plan.currentMonth ? selected.SelectedDay - 1 : selected.SelectedMonthDays;
    plan.previousYy = selected.SelectedYear - meterlink::firstCodableYear;
    plan.previousMonth = selected.SelectedMonth - 1;
    // January wraps into the year before: month 0 of year 24 becomes month 12 of year 23.
    if (plan.previousMonth == 0) {
        plan.previousMonth = 12;
        --plan.previousYy;
    }
    // The full year is needed because February's length depends on it: yy 24 gives 29 days, yy 23
    // gives 28.
    plan.previousMonthDays =
        QDate(plan.previousYy + meterlink::firstCodableYear, plan.previousMonth, 1).daysInMonth();
    return plan;
}

QStringList dailyTableLines(const BlockLayout& layout, const records::RecordBook& book,
                            const SelectedDate& date, int lastShownDay) {
    QStringList lines;
    lines << report_texts::dailyTitle.toString() + u' ' +
                 titleDate(date.SelectedYear, date.SelectedMonth)
          << report_texts::serialPrefix.toString() + u' ' + serialNumberText(layout)
          << QStringLiteral(" ") << ruleLine(tableRuleLength)
          << QStringLiteral(
                 "| День|   G1,  |   G2,  |   G3   |   G4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |")
          << QStringLiteral(
                 "|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  |   ч  |   ч  |")
          << ruleLine(tableRuleLength);
    // The month's length sets the number of rows, whatever has been read. With lastShownDay 14 in
    // a 31-day month, rows 1 to 14 are looked up in the book and 15 to 31 are blank.
    for (int day = 1; day <= date.SelectedMonthDays; ++day)
        lines << (day <= lastShownDay ? tableRow(layout, day,
                                                 rowValues(book, records::RecordKind::Day,
                                                           recordPeriod(DayRecord, selectedYy(date),
                                                                        date.SelectedMonth, day)))
                                      : blankTableRow(layout, day));
    lines << ruleLine(tableRuleLength);
    return lines;
}

QStringList dailyClosingLines(const BlockLayout& layout, const DailyReportPlan& plan,
                              const std::optional<RowValues>& closing) {
    QStringList lines{QStringLiteral(" ")};
    if (plan.currentMonth)
        lines << report_texts::integratorTitle.toString() + u' ' + closingDayTail(plan.closingDay);
    else
        lines << report_texts::monthEndTitle.toString();
    lines << integratorLines(layout, closing);
    return lines;
}

QStringList dailyIncreaseLines(const BlockLayout& layout, const SelectedDate& date,
                               const DailyReportPlan& plan, const std::optional<RowValues>& closing,
                               const std::optional<RowValues>& previousEnd) {
    QStringList lines{QStringLiteral(" ")};
    // The c of "c начала" is a Latin letter in the meter's texts.
    if (plan.currentMonth)
        lines << QStringLiteral("Прирост интеграторов c начала месяца на 23 час 59 мин 59 сек ") +
                     closingDayTail(date.SelectedDay - 1);
    else
        lines << report_texts::monthIncreaseTitle.toString();
    // An increase needs both ends. If either record is absent this stays empty, and
    // integratorLines gets the empty optional instead of a difference from a made-up zero.
    std::optional<RowValues> grown;
    if (closing && previousEnd)
        grown = increase(layout, *closing, *previousEnd);
    lines << integratorLines(layout, grown);
    lines << ruleLine(report_texts::integratorRuleLength);
    return lines;
}

// The 2 stands for the two day-end records. A 31-day month gives 33 records of nine values, 297
// requests, also in the current month, because ReadDaySeries asks for every day of it.
int dailyReportRequests(QDate picked) {
    return (picked.daysInMonth() + 2) * archiveColumnCount;
}

QDate dailyReportPick(QDate month, QDate today) {
    if (today.year() == month.year() && today.month() == month.month())
        return today;
    return month;
}

namespace {

// The requests of the records of the block that `known` lacks: the days up to the closing day
// and the two day ends.
int lackingRequests(const SelectedDate& selected, const DailyReportPlan& plan,
                    const records::KnownValues& known) {
    const int yy = selectedYy(selected);
    // Must walk the same records as readDailyKnowing, since the count is what OperationScope is
    // opened with. With closing day 14, ten of those days known and both day ends known, 4 records
    // are left, which makes 36 requests.
    int records = 0;
    for (int day = 1; day <= plan.closingDay; ++day)
        records += KnowsDayRecord(known, yy, selected.SelectedMonth, day) ? 0 : 1;
    records += KnowsDayEndTotals(known, yy, selected.SelectedMonth, plan.closingDay) ? 0 : 1;
    records += KnowsDayEndTotals(known, plan.previousYy, plan.previousMonth, plan.previousMonthDays)
                   ? 0
                   : 1;
    // A record is either known whole or read whole, so one missing column costs all nine requests.
    return records * archiveColumnCount;
}

// The block from what `known` has and what it lacks, read now.
void readDailyKnowing(FlowState& state, OperationScope& scope, const OperationView& view,
                      platform::ReportFile& file, const SelectedDate& date,
                      const DailyReportPlan& plan, const records::KnownValues& known) {
    const BlockLayout layout = blockLayoutOf(state);
    records::RecordBook& book = scope.values();
    const int yy = selectedYy(date);
    const int month = date.SelectedMonth;
    // TakeKnownDayRecord either adds the whole record to the book or adds nothing and returns
    // false, so a day comes from one source and is never a mix of both.
    for (int day = 1; day <= plan.closingDay; ++day)
        if (!TakeKnownDayRecord(book, known, yy, month, day))
            ReadDayRecordOf(state, date, day);
    // The single-day reads replace ReadDaySeries here, and with it the final step to 100, so
    // progress is completed by hand, also when no day had to be read.
    view.setProgress(100);
    writeBlock(file, dailyTableLines(layout, book, date, plan.closingDay));

    if (!TakeKnownDayEndTotals(book, known, yy, month, plan.closingDay))
        ReadDayEndTotals(state, yy, month, plan.closingDay);
    // Looked up before the previous month's end is added to the book. On the 1st of the month both
    // can be the same day, and a later lookup could return the other read's values.
    const auto closing = dayEndValues(book, yy, month, plan.closingDay);
    writeBlock(file, dailyClosingLines(layout, plan, closing));

    if (!TakeKnownDayEndTotals(book, known, plan.previousYy, plan.previousMonth,
                               plan.previousMonthDays))
        ReadDayEndTotals(state, plan.previousYy, plan.previousMonth, plan.previousMonthDays);
    writeBlock(file, dailyIncreaseLines(layout, date, plan, closing,
                                        dayEndValues(book, plan.previousYy, plan.previousMonth,
                                                     plan.previousMonthDays)));
}

} // namespace

// Uses the same plan as the run, so the count fits the records the run will ask for when picked
// date, clock date and known values are the same.
int dailyReportRequests(QDate picked, QDate today, const records::KnownValues& known) {
    SelectedDate selected;
    selectDate(selected, QDateTime(picked, QTime(0, 0)));
    return lackingRequests(selected, planDailyReport(selected, today), known);
}

void runDailyReport(FlowState& state, const OperationView& view, QDate picked,
                    const records::KnownValues* known) {
    OperationScope scope(state, view,
                         known ? dailyReportRequests(picked, view.now().date(), *known)
                               : dailyReportRequests(picked));
    // The plan for this month would have previousYy -1, which no request can carry. Stopping here
    // leaves the meter unasked and the report file without a partial block.
    if (picked.isValid() && picked.year() == meterlink::firstCodableYear && picked.month() == 1)
        throw platform::PlatformError(
            QStringLiteral("The daily report of January %1 needs the integrators at the end of "
                           "December %2, a date the meter cannot address.")
                .arg(meterlink::firstCodableYear)
                .arg(meterlink::firstCodableYear - 1));
    const SelectedDate date = selectArchiveDate(picked);
    params::requireReportFile(state, view, params::SutFile);
    view.setStatusText(QStringLiteral("Считывание суточных архивов"));
    platform::ReportFile& file = state.reports[params::SutFile];
    const DailyReportPlan plan = planDailyReport(date, view.now().date());

    if (known) {
        readDailyKnowing(state, scope, view, file, date, plan, *known);
        view.setStatusText(QStringLiteral("Архивы записаны"));
        return;
    }
    const BlockLayout layout = blockLayoutOf(state);
    // A reference to the scope's own book, so the lookups below see the records that each read has
    // added in the meantime.
    const records::RecordBook& book = scope.values();
    const int yy = selectedYy(date);
    ReadDaySeries(state, view, date);
    // No lastShownDay is passed, so every row is looked up in the book, including days after the
    // closing day, which ReadDaySeries has asked for as well.
    writeBlock(file, dailyTableLines(layout, book, date));

    ReadDayEndTotals(state, yy, date.SelectedMonth, plan.closingDay);
    // The month before may end on the same day as the closing day (day 0 of this month is the
    // last of the one before), and its read then replaces this one's values.
    const auto closing = dayEndValues(book, yy, date.SelectedMonth, plan.closingDay);
    writeBlock(file, dailyClosingLines(layout, plan, closing));

    // Comes last because the increase needs both day ends; the closing values were kept from the
    // step before.
    ReadDayEndTotals(state, plan.previousYy, plan.previousMonth, plan.previousMonthDays);
    writeBlock(file, dailyIncreaseLines(layout, date, plan, closing,
                                        dayEndValues(book, plan.previousYy, plan.previousMonth,
                                                     plan.previousMonthDays)));

    view.setStatusText(QStringLiteral("Архивы записаны"));
}

} // namespace archives
