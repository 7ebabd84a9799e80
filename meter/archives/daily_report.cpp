/*
 * Produces the daily report of a month in three parts: the table of days, the integrators at the
 * closing day, and their increase since the end of the month before. planDailyReport settles the
 * days involved, the read functions or the known values fill ArchiveTables, and the line functions
 * turn slots into text. Without known values the whole month is read; with them, just the missing
 * records up to the closing day. Daily records and day ends share slots by day number, so each
 * part is written, or its values copied out, before the next read.
 */
#include "meter/archives/daily_report.h"

#include "meter/archives/archive_requests.h"
#include "meter/archives/report_texts.h"
#include "meter/flow_state.h"
#include "meter/link/date_code.h"
#include "meter/operation_scope.h"
#include "meter/params/report_check.h"
#include "meter/records/known_values.h"
#include "platform/errors.h"
#include "platform/numfmt.h"

namespace archives {
namespace {

// Plain subtraction per quantity; a closing value below the earlier one gives a negative increase.
SlotValues increase(const SlotValues& closing, const SlotValues& previousEnd) {
    SlotValues difference{};
    for (std::size_t i = 0; i < difference.size(); ++i)
        difference[i] = closing[i] - previousEnd[i];
    return difference;
}

QString closingDayTail(int day) {
    return platform::formatDigits(day, 2) + QStringLiteral(" числа:");
}

} // namespace

DailyReportPlan planDailyReport(const SelectedDate& selected, QDate today) {
    DailyReportPlan plan;
    plan.currentMonth =
        today.year() == selected.SelectedYear && today.month() == selected.SelectedMonth;
    // The current month closes on the day before the selected one, which is yesterday only if
    // today was picked. With 15 March selected in March it is 14; for a finished February 2024 it
    // is 29. On the 1st it is 0, which the meter reads as the last day of the month before, so the
    // increase then compares that day end with itself.
    plan.closingDay = plan.currentMonth ? selected.SelectedDay - 1 : selected.SelectedMonthDays;
    plan.previousYy = selected.SelectedYear - meterlink::firstCodableYear;
    plan.previousMonth = selected.SelectedMonth - 1;
    // January steps back to December of the year before: January 2024 gives month 12 and yy 23.
    if (plan.previousMonth == 0) {
        plan.previousMonth = 12;
        --plan.previousYy;
    }
    // The calendar settles leap years: for March 2024 the month before has 29 days, and its day
    // end goes to slot 29.
    plan.previousMonthDays =
        QDate(plan.previousYy + meterlink::firstCodableYear, plan.previousMonth, 1).daysInMonth();
    return plan;
}

QStringList dailyTableLines(const FlowState& state, int lastShownDay) {
    const SelectedDate& date = state.selected;
    QStringList lines;
    lines << report_texts::dailyTitle.toString() + u' ' +
                 titleDate(date.SelectedYear, date.SelectedMonth)
          << report_texts::serialPrefix.toString() + u' ' + serialNumberText(state)
          << QStringLiteral(" ") << ruleLine(tableRuleLength)
          << QStringLiteral(
                 "| День|   G1,  |   G2,  |   G3   |   G4,  |  B1, |  B2, |  B3, |  B4, |  Тс, |")
          << QStringLiteral(
                 "|     |  м3/ч  |  м3/ч  |  м3/ч  |  м3/ч  |   ч  |   ч  |   ч  |   ч  |   ч  |")
          << ruleLine(tableRuleLength);
    // Each day is its own slot number. Days past lastShownDay must not be taken from the tables:
    // these are never cleared, so their slots may still hold values of an earlier read.
    for (int day = 1; day <= date.SelectedMonthDays; ++day)
        lines << (day <= lastShownDay ? tableRow(state, day, day, ChannelCells::Rate)
                                      : blankTableRow(state, day));
    lines << ruleLine(tableRuleLength);
    return lines;
}

QStringList dailyClosingLines(const FlowState& state, const DailyReportPlan& plan,
                              const SlotValues& closing) {
    QStringList lines{QStringLiteral(" ")};
    if (plan.currentMonth)
        lines << report_texts::integratorTitle.toString() + u' ' + closingDayTail(plan.closingDay);
    else
        lines << report_texts::monthEndTitle.toString();
    lines << integratorLines(state, closing);
    return lines;
}

// Expects both sets of integrators as copies, because the two day ends may have occupied the same
// slot. In the current month the heading's day is the plan's closing day, computed again from the
// selection.
QStringList dailyIncreaseLines(const FlowState& state, const DailyReportPlan& plan,
                               const SlotValues& closing, const SlotValues& previousEnd) {
    QStringList lines{QStringLiteral(" ")};
    // The c of "c начала" is a Latin letter in the meter's texts.
    if (plan.currentMonth)
        lines << QStringLiteral("Прирост интеграторов c начала месяца на 23 час 59 мин 59 сек ") +
                     closingDayTail(state.selected.SelectedDay - 1);
    else
        lines << report_texts::monthIncreaseTitle.toString();
    lines << integratorLines(state, increase(closing, previousEnd));
    // This rule ends the whole report block, not just this part.
    lines << ruleLine(report_texts::integratorRuleLength);
    return lines;
}

int dailyReportRequests(QDate picked) {
    // One record per day plus two day ends, nine values each: a month of 31 days takes 33 x 9 =
    // 297 requests.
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
int lackingRequests(const FlowState& state, const SelectedDate& selected,
                    const DailyReportPlan& plan, const records::KnownValues& known) {
    const int yy = selected.SelectedYear - meterlink::firstCodableYear;
    int records = 0;
    // Must cover the same days and day ends as readDailyKnowing, or the announced number of
    // requests will differ from those sent.
    for (int day = 1; day <= plan.closingDay; ++day)
        records += KnowsDayRecord(state, known, yy, selected.SelectedMonth, day) ? 0 : 1;
    records += KnowsDayEndTotals(state, known, yy, selected.SelectedMonth, plan.closingDay) ? 0 : 1;
    records +=
        KnowsDayEndTotals(state, known, plan.previousYy, plan.previousMonth, plan.previousMonthDays)
            ? 0
            : 1;
    // A record is counted whole even if a single column is missing, since the fill is all or
    // nothing and the read then asks for all nine. Three lacking days and one lacking day end make
    // 4 x 9 = 36.
    return records * archiveColumnCount;
}

// The block from what `known` has and what it lacks, read now.
void readDailyKnowing(FlowState& state, const OperationView& view, platform::ReportFile& file,
                      const DailyReportPlan& plan, const records::KnownValues& known) {
    const int yy = state.selected.SelectedYear - meterlink::firstCodableYear;
    const int month = state.selected.SelectedMonth;
    // With closing day 0 the loop does not run and every row of the table is blank.
    for (int day = 1; day <= plan.closingDay; ++day)
        if (!FillKnownDayRecord(state, known, yy, month, day))
            ReadDayRecordOf(state, day);
    // Single-day reads report no progress, and known days need no read, so the bar is completed
    // here.
    view.setProgress(100);
    // The table has to be written first: the closing day's integrators go into the slot that holds
    // its daily record.
    writeBlock(file, dailyTableLines(state, plan.closingDay));

    if (!FillKnownDayEndTotals(state, known, yy, month, plan.closingDay))
        ReadDayEndTotals(state, yy, month, plan.closingDay);
    // Kept as a copy for the increase below. In a finished August both the closing day and the end
    // of July use slot 31, so the second day end replaces the first.
    const SlotValues closing = slotValues(state, plan.closingDay);
    writeBlock(file, dailyClosingLines(state, plan, closing));

    if (!FillKnownDayEndTotals(state, known, plan.previousYy, plan.previousMonth,
                               plan.previousMonthDays))
        ReadDayEndTotals(state, plan.previousYy, plan.previousMonth, plan.previousMonthDays);
    writeBlock(file,
               dailyIncreaseLines(state, plan, closing, slotValues(state, plan.previousMonthDays)));
}

} // namespace

int dailyReportRequests(const FlowState& state, QDate picked, QDate today,
                        const records::KnownValues& known) {
    // A local selection, so counting the requests leaves state.selected as it was.
    SelectedDate selected;
    selectDate(selected, QDateTime(picked, QTime(0, 0)));
    return lackingRequests(state, selected, planDailyReport(selected, today), known);
}

void runDailyReport(FlowState& state, const OperationView& view, QDate picked,
                    const records::KnownValues* known) {
    const OperationScope scope(state, view,
                               known ? dailyReportRequests(state, picked, view.now().date(), *known)
                                     : dailyReportRequests(picked));
    // January of the first codable year can be addressed itself, but the increase needs the
    // December before it, whose yy would be -1. Thrown before the selection changes and before any
    // request.
    if (picked.isValid() && picked.year() == meterlink::firstCodableYear && picked.month() == 1)
        throw platform::PlatformError(
            QStringLiteral("The daily report of January %1 needs the integrators at the end of "
                           "December %2, a date the meter cannot address.")
                .arg(meterlink::firstCodableYear)
                .arg(meterlink::firstCodableYear - 1));
    selectArchiveDate(state.selected, picked);
    params::requireReportFile(state, view, params::SutFile);
    view.setStatusText(QStringLiteral("Считывание суточных архивов"));
    platform::ReportFile& file = state.reports[params::SutFile];

    // This path asks for nothing after the closing day; the one below reads every day of the month
    // and prints all the rows.
    if (known) {
        readDailyKnowing(state, view, file, planDailyReport(state.selected, view.now().date()),
                         *known);
        view.setStatusText(QStringLiteral("Архивы записаны"));
        return;
    }
    ReadDaySeries(state, view);
    writeBlock(file, dailyTableLines(state));

    const DailyReportPlan plan = planDailyReport(state.selected, view.now().date());
    const int yy = state.selected.SelectedYear - meterlink::firstCodableYear;
    // Overwrites the daily record in the closing day's slot, which is why the table is already in
    // the file.
    ReadDayEndTotals(state, yy, state.selected.SelectedMonth, plan.closingDay);
    // The month before may end on the same day number and land in the same slot.
    const SlotValues closing = slotValues(state, plan.closingDay);
    writeBlock(file, dailyClosingLines(state, plan, closing));

    ReadDayEndTotals(state, plan.previousYy, plan.previousMonth, plan.previousMonthDays);
    writeBlock(file,
               dailyIncreaseLines(state, plan, closing, slotValues(state, plan.previousMonthDays)));

    view.setStatusText(QStringLiteral("Архивы записаны"));
}

} // namespace archives
