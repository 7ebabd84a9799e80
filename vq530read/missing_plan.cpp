/*
 * Works out which blocks one node's call asks the meter for. The whole plan turns the choice
 * straight into days and months; with a store's history, missingPlan() starts from that plan,
 * drops what is stored and adds days that were missed. The history must reach back to
 * historyStart() and its values must be in `known` beforehand, or stored records look missing and
 * are read again.
 */
#include "vq530read/missing_plan.h"

#include "meter/archives/archive_requests.h"
#include "meter/records/value_decoding.h"

namespace vq530read {
namespace {

// A record counts as stored only with this many values; a partly answered one is read again.
constexpr int valuesPerRecord = archives::archiveColumnCount;

bool dayFullyAnswered(const records::KnownValues& known, QDate day) {
    for (int hour = 0; hour < 24; ++hour)
        if (known.valuesOf(records::RecordKind::Hour, records::meterWallTime(day, QTime(hour, 0))) <
            valuesPerRecord)
            return false;
    return true;
}

// Months are held as their first day, so that dates of one month compare equal in contains().
QDate monthStart(QDate day) {
    return QDate(day.year(), day.month(), 1);
}

} // namespace

NodePlan wholePlan(const ReadChoice& choice) {
    NodePlan plan;
    plan.parameters = choice.parameters;
    plan.clock = choice.clock;
    plan.current = choice.current;
    if (choice.hourly)
        plan.hourlyDays = {choice.hourlyDay};
    if (choice.daily)
        plan.dailyMonths = {monthStart(choice.dailyMonth)};
    if (choice.monthly)
        plan.monthlyMonths = {monthStart(choice.monthlyMonth)};
    return plan;
}

QDateTime historyStart(const ReadChoice& choice, int hourlyDepth) {
    // The daily block needs the end of the month before its own.
    QDate from = monthStart(choice.dailyMonth).addDays(-1);
    if (choice.monthly)
        from = std::min(from, monthStart(choice.monthlyMonth));
    if (choice.hourly) {
        // The oldest day a catch-up reads, the daily block of its month and the monthly record
        // of the month before.
        const QDate oldest = choice.hourlyDay.addDays(1 - std::max(1, hourlyDepth));
        // With hourlyDay 3 May and depth 7 the oldest day is 27 April, so the history starts on 1
        // March.
        from = std::min(from, monthStart(oldest).addMonths(-1));
    }
    return records::meterWallTime(from, QTime(0, 0));
}

NodePlan missingPlan(const ReadChoice& choice, const QDateTime& now,
                     const store::MeterHistory& history, const records::KnownValues& known,
                     const MissingReads& settings) {
    NodePlan plan = wholePlan(choice);
    // A snapshot exactly parametersMaxAgeDays old still counts as fresh.
    if (choice.parameters && history.parametersRead &&
        *history.parametersRead >= now.addDays(-settings.parametersMaxAgeDays)) {
        plan.parameters = false;
        plan.fromStore << QStringLiteral("parameters (read %1)")
                              .arg(history.parametersRead->toString(Qt::ISODate));
    }
    if (choice.hourly) {
        const QDate last = choice.hourlyDay;
        QDate first = last;
        if (history.anyHourValue) {
            const QDate deepest = last.addDays(1 - std::max(1, settings.hourlyDepth));
            first = deepest;
            // Going backwards, the newest full day ends the search, and gaps before it are not
            // looked for. With last 10 May and 7 May full, 8 to 10 May are read; with 10 May
            // itself full, first becomes 11 May and the list stays empty.
            for (QDate day = last; day >= deepest; day = day.addDays(-1))
                if (dayFullyAnswered(known, day)) {
                    first = day.addDays(1);
                    break;
                }
            const QDate before = deepest.addDays(-1);
            // A full day moves first past deepest, so equality means none was found within the
            // depth.
            if (first == deepest && !dayFullyAnswered(known, before))
                plan.hourlyBeyondDepth = before;
        }
        plan.hourlyDays.clear();
        for (QDate day = first; day <= last; day = day.addDays(1))
            plan.hourlyDays << day;
        if (plan.hourlyDays.isEmpty())
            plan.fromStore << QStringLiteral("hourly ") + last.toString(Qt::ISODate);
    }
    // The nights missed would each have read the daily block of their yesterday's month and the
    // monthly record of the month before it.
    QList<QDate> months;
    for (const QDate& day : plan.hourlyDays)
        if (!months.contains(monthStart(day)))
            months << monthStart(day);
    // Added even when no hourly day is left to read, so the list is never empty below.
    if (!months.contains(monthStart(choice.dailyMonth)))
        months << monthStart(choice.dailyMonth);
    if (choice.daily) {
        plan.dailyMonths = months;
        plan.dailyFromKnown = true;
    }
    if (choice.monthly) {
        // Replaces the single month of the whole plan: hourly days from 30 April to 2 May ask for
        // the records of March and April.
        plan.monthlyMonths.clear();
        for (const QDate& month : months) {
            const QDate before = month.addMonths(-1);
            if (known.valuesOf(records::RecordKind::Month,
                               records::meterWallTime(before, QTime(0, 0))) >= valuesPerRecord)
                plan.fromStore << QStringLiteral("monthly ") +
                                      before.toString(QStringLiteral("yyyy-MM"));
            else
                plan.monthlyMonths << before;
        }
    }
    return plan;
}

} // namespace vq530read
