#pragma once

#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

// Why a value is not to be taken at its word, decided once here for every consumer.
namespace records {

enum ValueFlag : unsigned {
    NotAnswered = 1U << 0,      // every try failed: the value is only the reply's fill
    HoursAbovePeriod = 1U << 1, // operating or mains hours (B, Tc) above the hours of the period
    AfterMeterClock = 1U << 2,  // the period had not ended by the meter's clock at the read
};

// The flags of `value`; `meterClock` is the meter's clock read in the same call, if it was.
unsigned valueFlags(const ValueRecord& value, const std::optional<QDateTime>& meterClock);

// What the flags need of a value's period. Every value of one period shares it, and a writer of
// many values works it out once a period: each turn of a local time asks the C library for the
// time zone again.
struct PeriodFacts {
    QDateTime end;                // the period's end, as ValueRecord::periodEnd gives it
    double hours = 0;             // how long the period is; 0 for a kind without a period
    bool afterMeterClock = false; // the period had not ended by the meter's clock
};
PeriodFacts periodFacts(const ValueRecord& value, const std::optional<QDateTime>& meterClock);
// The same flags as valueFlags(value, meterClock), from the facts of the value's period.
unsigned valueFlags(const ValueRecord& value, const PeriodFacts& period);

// "unanswered;hours-above-period;after-meter-clock" as the exports name them, in that order;
// empty for none.
QString flagNames(unsigned flags);
// The flags of names as flagNames gives them; unknown names are left out.
unsigned flagsFromNames(const QString& names);
// The reasons in Russian, for the windows: "нет ответа счётчика", …
QStringList flagReasons(unsigned flags);

// How far the meter's clock was from the PC's at the read, in seconds (positive: the meter's
// is ahead); none when the meter's clock was not read.
std::optional<qint64> clockDriftSeconds(const ClockRecord& clock);
// The drift beyond which a read is warned about, unless a program is told another.
constexpr qint64 defaultMaxDriftSeconds = 5 * 60;
// The size of a drift in whole days, hours, minutes and seconds, for a text of any language.
struct DriftParts {
    qint64 days = 0;
    qint64 hours = 0;
    qint64 minutes = 0;
    qint64 seconds = 0;
};
DriftParts driftParts(qint64 seconds);
// "3 min 20 s behind the PC's", "2 d 4 h ahead of the PC's": the drift for a log line.
QString driftText(qint64 seconds);

} // namespace records
