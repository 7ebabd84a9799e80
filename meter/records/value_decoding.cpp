/*
 * Converts raw meter counts to hours, m3 and calendar times, and hours and m3 back to whole
 * counts. The way back rounds, so a value that came from a count returns to that count.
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

// For example, 1.2345 h times 10000 may land just beside 12345 in floating point, and rounding
// restores the whole count.
double countOfHours(double hours) {
    return std::round(hours * hourCountsPerHour);
}

double countOfVolume(double volume, int decimals, const meterlink::DecimalDivisorTable& divisors) {
    return std::round(volume * meterlink::divisorFor(divisors, decimals));
}

int meterYear(std::uint32_t yy) {
    return meterEpochYear + static_cast<int>(yy);
}

std::optional<QDateTime> meterClockTime(std::uint32_t dateCode, std::uint8_t seconds) {
    const auto parts = meterlink::decodeDateCode(dateCode);
    const QDate date(meterYear(parts.yy), static_cast<int>(parts.month),
                     static_cast<int>(parts.day));
    const QTime time(static_cast<int>(parts.hour), static_cast<int>(parts.minute),
                     static_cast<int>(seconds));
    // Qt builds invalid objects from impossible fields instead of failing, so a month of 16 or a
    // minute of 75 is caught here.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time);
}

} // namespace records
