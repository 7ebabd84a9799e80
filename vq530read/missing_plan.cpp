#include "vq530read/missing_plan.h"

#include "meter/archives/archive_requests.h"
#include "meter/records/value_decoding.h"

namespace vq530read {
namespace {

constexpr int valuesPerRecord = archives::archiveColumnCount;

bool dayFullyAnswered(const records::KnownValues& known, QDate day) {
    for (int hour = 0; hour < 24; ++hour)
        if (known.valuesOf(records::RecordKind::Hour, records::meterWallTime(day, QTime(hour, 0))) <
            valuesPerRecord)
            return false;
    return true;
}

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
    plan.daily = choice.daily;
    plan.dailyMonth = choice.dailyMonth;
    plan.monthly = choice.monthly;
    plan.monthlyMonth = choice.monthlyMonth;
    return plan;
}

QDateTime historyStart(const ReadChoice& choice, int hourlyDepth) {
    // The daily block needs the end of the month before its own.
    QDate from = monthStart(choice.dailyMonth).addDays(-1);
    if (choice.hourly)
        from = std::min(from, choice.hourlyDay.addDays(1 - std::max(1, hourlyDepth)));
    if (choice.monthly)
        from = std::min(from, monthStart(choice.monthlyMonth));
    return records::meterWallTime(from, QTime(0, 0));
}

NodePlan missingPlan(const ReadChoice& choice, const QDateTime& now,
                     const store::MeterHistory& history, const records::KnownValues& known,
                     const MissingReads& settings) {
    NodePlan plan = wholePlan(choice);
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
            first = last.addDays(1 - std::max(1, settings.hourlyDepth));
            for (QDate day = last; day >= first; day = day.addDays(-1))
                if (dayFullyAnswered(known, day)) {
                    first = day.addDays(1);
                    break;
                }
        }
        plan.hourlyDays.clear();
        for (QDate day = first; day <= last; day = day.addDays(1))
            plan.hourlyDays << day;
        if (plan.hourlyDays.isEmpty())
            plan.fromStore << QStringLiteral("hourly ") + last.toString(Qt::ISODate);
    }
    if (choice.daily)
        plan.dailyFromKnown = true;
    if (choice.monthly && known.valuesOf(records::RecordKind::Month,
                                         records::meterWallTime(monthStart(choice.monthlyMonth),
                                                                QTime(0, 0))) >= valuesPerRecord) {
        plan.monthly = false;
        plan.fromStore << QStringLiteral("monthly ") +
                              choice.monthlyMonth.toString(QStringLiteral("yyyy-MM"));
    }
    return plan;
}

} // namespace vq530read
