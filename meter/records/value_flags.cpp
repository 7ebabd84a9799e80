/*
 * Judges a value by its answer, its hours against the length of its period, and its period's end
 * against the meter's clock. periodFacts does the date arithmetic and valueFlags turns the result
 * into a bit set. One table then spells those bits as export names or window reasons and reads the
 * names back. The last functions measure how far the meter's clock is from the PC's and put it
 * into words.
 */
#include "meter/records/value_flags.h"

#include "meter/records/value_decoding.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace records {
namespace {

// Half of the reports' last digit: a count of a whole period may round up to it.
constexpr double hoursTolerance = 0.005;

bool isHours(Quantity quantity) {
    return quantity == Quantity::OperatingHours || quantity == Quantity::MainsHours;
}

// Each flag's name in the exports and its reason in the windows, in the order they are given.
struct FlagText {
    ValueFlag flag;
    const char* name;
    const char* reason;
};
// The order here is the order of names and reasons in the output. The number of rows also sets the
// size of the table in flagNames: three rows make 8 combinations.
constexpr FlagText flagTexts[] = {
    {NotAnswered, "unanswered", "нет ответа счётчика"},
    {HoursAbovePeriod, "hours-above-period", "часов больше, чем в периоде"},
    {AfterMeterClock, "after-meter-clock", "период не закончился по часам счётчика"},
};

// Day-end integrators and current values are readings at an instant, so there is no length to hold
// their hours against.
bool hasPeriod(RecordKind kind) {
    return kind == RecordKind::Hour || kind == RecordKind::Day || kind == RecordKind::Month;
}

} // namespace

// The result depends only on the value's kind, its period and the clock, so it can serve all
// values of one record.
PeriodFacts periodFacts(const ValueRecord& value, const std::optional<QDateTime>& meterClock) {
    PeriodFacts facts;
    if (!value.period.isValid())
        return facts;
    facts.end = value.periodEnd();
    // A day gives 24 and a month of 31 days 744; kinds without a length leave the field at its
    // initial value.
    if (hasPeriod(value.kind))
        facts.hours = static_cast<double>(value.period.secsTo(facts.end)) / 3600.0;
    // Strictly later: a period ending exactly at the clock's reading is over. Without a valid
    // clock reading the flag stays off.
    facts.afterMeterClock = meterClock && meterClock->isValid() &&
                            value.kind != RecordKind::Current && facts.end > *meterClock;
    return facts;
}

// `period` has to come from periodFacts for the same kind and period as the value.
unsigned valueFlags(const ValueRecord& value, const PeriodFacts& period) {
    // The number is only the reply's fill, so no other flag is worked out from it.
    if (!value.answered)
        return NotAnswered;
    unsigned flags = 0;
    // For a day, 24.004 h still passes and 24.01 h is flagged. The test for finite values is
    // needed because a comparison with NaN is false and would let it through.
    if (isHours(value.quantity) && hasPeriod(value.kind) && value.period.isValid() &&
        (!std::isfinite(value.value) || value.value > period.hours + hoursTolerance))
        flags |= HoursAbovePeriod;
    if (period.afterMeterClock)
        flags |= AfterMeterClock;
    return flags;
}

unsigned valueFlags(const ValueRecord& value, const std::optional<QDateTime>& meterClock) {
    return valueFlags(value, periodFacts(value, meterClock));
}

namespace {

QString spellFlagNames(unsigned flags) {
    QStringList names;
    for (const FlagText& text : flagTexts)
        if (flags & text.flag)
            names << QString::fromLatin1(text.name);
    return names.join(u';');
}

} // namespace

QString flagNames(unsigned flags) {
    // Every value written or exported asks for its flags' names: the few combinations there
    // are get spelt once.
    constexpr unsigned combinations = 1u << std::size(flagTexts);
    // Built on the first call and kept; the index is the flag set itself, so a lookup needs no
    // joining.
    static const auto spelt = [] {
        std::array<QString, combinations> names;
        for (unsigned each = 0; each < combinations; ++each)
            names[each] = spellFlagNames(each);
        return names;
    }();
    // A set with a bit beyond the table is spelt afresh, which keeps the index in range.
    return flags < combinations ? spelt[flags] : spellFlagNames(flags);
}

// Reverses flagNames. Unknown names and empty parts are skipped, so an empty text gives 0.
unsigned flagsFromNames(const QString& names) {
    unsigned flags = 0;
    for (const QString& name : names.split(u';', Qt::SkipEmptyParts))
        for (const FlagText& text : flagTexts)
            if (name == QLatin1String(text.name))
                flags |= text.flag;
    return flags;
}

QStringList flagReasons(unsigned flags) {
    QStringList reasons;
    for (const FlagText& text : flagTexts)
        if (flags & text.flag)
            reasons << QString::fromUtf8(text.reason);
    return reasons;
}

// Positive when the meter is ahead: PC 12:00:00 and meter 12:00:07 give 7. There is no drift
// without an answer and two valid times.
std::optional<qint64> clockDriftSeconds(const ClockRecord& clock) {
    if (!clock.answered || !clock.meterTime || !clock.meterTime->isValid() ||
        !clock.pcTime.isValid())
        return std::nullopt;
    // Both are wall times of the meter's and the PC's zone, which the meter does not know.
    return asMeterWallTime(clock.pcTime).secsTo(asMeterWallTime(*clock.meterTime));
}

// The sign is dropped here and left to the caller: 93784 and -93784 both give 1 day, 2 hours, 3
// minutes and 4 seconds.
DriftParts driftParts(qint64 seconds) {
    const qint64 size = seconds < 0 ? -seconds : seconds;
    return {size / 86400, size % 86400 / 3600, size % 3600 / 60, size % 60};
}

// Names the largest unit that is not zero and the one below it, and cuts the rest without
// rounding: 3725 s reads "1 h 2 min".
QString driftText(qint64 seconds) {
    const DriftParts parts = driftParts(seconds);
    QString text;
    if (parts.days > 0)
        text = QStringLiteral("%1 d %2 h").arg(parts.days).arg(parts.hours);
    else if (parts.hours > 0)
        text = QStringLiteral("%1 h %2 min").arg(parts.hours).arg(parts.minutes);
    else if (parts.minutes > 0)
        text = QStringLiteral("%1 min %2 s").arg(parts.minutes).arg(parts.seconds);
    else
        text = QStringLiteral("%1 s").arg(parts.seconds);
    // The sign survives only in these words; a drift of 0 reads "0 s ahead of the PC's".
    return text + (seconds < 0 ? QStringLiteral(" behind the PC's")
                               : QStringLiteral(" ahead of "
                                                "the PC's"));
}

} // namespace records
