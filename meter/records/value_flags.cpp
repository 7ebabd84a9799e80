#include "meter/records/value_flags.h"

#include <cmath>
#include <cstdlib>

namespace records {
namespace {

// Half of the reports' last digit: a count of a whole period may round up to it.
constexpr double hoursTolerance = 0.005;

bool isHours(Quantity quantity) {
    return quantity == Quantity::OperatingHours || quantity == Quantity::MainsHours;
}

bool hasPeriod(RecordKind kind) {
    return kind == RecordKind::Hour || kind == RecordKind::Day || kind == RecordKind::Month;
}

} // namespace

unsigned valueFlags(const ValueRecord& value, const std::optional<QDateTime>& meterClock) {
    unsigned flags = 0;
    if (!value.answered)
        return NotAnswered;
    if (isHours(value.quantity) && hasPeriod(value.kind) && value.period.isValid()) {
        const double periodHours =
            static_cast<double>(value.period.secsTo(value.periodEnd())) / 3600.0;
        if (!std::isfinite(value.value) || value.value > periodHours + hoursTolerance)
            flags |= HoursAbovePeriod;
    }
    if (meterClock && meterClock->isValid() && value.kind != RecordKind::Current &&
        value.period.isValid() && value.periodEnd() > *meterClock)
        flags |= AfterMeterClock;
    return flags;
}

QString flagNames(unsigned flags) {
    QStringList names;
    if (flags & NotAnswered)
        names << QStringLiteral("unanswered");
    if (flags & HoursAbovePeriod)
        names << QStringLiteral("hours-above-period");
    if (flags & AfterMeterClock)
        names << QStringLiteral("after-meter-clock");
    return names.join(u';');
}

unsigned flagsFromNames(const QString& names) {
    unsigned flags = 0;
    for (const QString& name : names.split(u';', Qt::SkipEmptyParts))
        for (const unsigned flag : {NotAnswered, HoursAbovePeriod, AfterMeterClock})
            if (flagNames(flag) == name)
                flags |= flag;
    return flags;
}

QStringList flagReasons(unsigned flags) {
    QStringList reasons;
    if (flags & NotAnswered)
        reasons << QStringLiteral("нет ответа счётчика");
    if (flags & HoursAbovePeriod)
        reasons << QStringLiteral("часов больше, чем в периоде");
    if (flags & AfterMeterClock)
        reasons << QStringLiteral("период не закончился по часам счётчика");
    return reasons;
}

std::optional<qint64> clockDriftSeconds(const ClockRecord& clock) {
    if (!clock.answered || !clock.meterTime || !clock.meterTime->isValid() ||
        !clock.pcTime.isValid())
        return std::nullopt;
    // Both are wall times of the meter's and the PC's zone, which the meter does not know.
    const QDateTime pc(clock.pcTime.date(), clock.pcTime.time());
    return pc.secsTo(*clock.meterTime);
}

QString driftText(qint64 seconds) {
    const qint64 size = seconds < 0 ? -seconds : seconds;
    const qint64 days = size / 86400;
    const qint64 hours = size % 86400 / 3600;
    const qint64 minutes = size % 3600 / 60;
    const qint64 rest = size % 60;
    QString text;
    if (days > 0)
        text = QStringLiteral("%1 d %2 h").arg(days).arg(hours);
    else if (hours > 0)
        text = QStringLiteral("%1 h %2 min").arg(hours).arg(minutes);
    else if (minutes > 0)
        text = QStringLiteral("%1 min %2 s").arg(minutes).arg(rest);
    else
        text = QStringLiteral("%1 s").arg(rest);
    return text + (seconds < 0 ? QStringLiteral(" behind the PC's")
                               : QStringLiteral(" ahead of "
                                                "the PC's"));
}

} // namespace records
