/*
 * Converts raw counts to hours and m3 and back, and brings the meter's and the PC's times into one
 * form, wall time labelled as UTC. The functions keep no state; the divisors come from the
 * caller's table.
 */
#include "meter/records/value_decoding.h"

#include "meter/link/date_code.h"

#include <cmath>

namespace records {

double hoursOfCount(double count) {
    return count / hourCountsPerHour;
}

double volumeOfCount(double count, int decimals, const meterlink::DecimalDivisorTable& divisors) {
    return count / meterlink::divisorFor(divisors, decimals);
}

double countOfHours(double hours) {
    return std::round(hours * hourCountsPerHour);
}

double countOfVolume(double volume, int decimals, const meterlink::DecimalDivisorTable& divisors) {
    return std::round(volume * meterlink::divisorFor(divisors, decimals));
}

int meterYear(std::uint32_t yy) {
    return meterEpochYear + static_cast<int>(yy);
}

QDateTime meterWallTime(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

// Takes over the date and time as displayed and does not convert the instant: 14:30 in a UTC+3
// zone becomes 14:30 UTC, not 11:30.
QDateTime asMeterWallTime(const QDateTime& time) {
    return meterWallTime(time.date(), time.time());
}

QString wallTimeText(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

std::optional<QDateTime> meterClockTime(std::uint32_t dateCode, std::uint8_t seconds) {
    const auto parts = meterlink::decodeDateCode(dateCode);
    const QDate date(meterYear(parts.yy), static_cast<int>(parts.month),
                     static_cast<int>(parts.day));
    const QTime time(static_cast<int>(parts.hour), static_cast<int>(parts.minute),
                     static_cast<int>(seconds));
    // Month 16 or hour 30, as the reply's fill pattern decodes, ends here instead of passing for a
    // time.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return meterWallTime(date, time);
}

} // namespace records
