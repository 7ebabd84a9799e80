#pragma once

#include "meter/link/param_values.h"

#include <QDateTime>
#include <cstdint>
#include <optional>

// How the meter's raw numbers become values, in one place for every consumer: hour counters
// count 1/10000 h, volumes are integer counts scaled by the channel's decimals, and years are
// counted from 2000.
namespace records {

constexpr double hourCountsPerHour = 10000.0;
constexpr int meterEpochYear = 2000;

double hoursOfCount(double count);
// A volume count of a channel with `decimals` decimals, in m3.
double volumeOfCount(double count, int decimals, const meterlink::DecimalDivisorTable& divisors);
// The other way, for values known from an earlier read that the reports lay out as the meter
// gives them: whole counts, rounded (a count is an integer, its value in hours or m3 is not).
double countOfHours(double hours);
double countOfVolume(double volume, int decimals, const meterlink::DecimalDivisorTable& divisors);
// The calendar year of a DateCode's year field.
int meterYear(std::uint32_t yy);

// The meter's clock knows no time zone and no summer time: its reading and the periods of its
// records are wall times, kept in UTC so that every hour of a day exists once and every day has
// 24 hours whatever the PC's zone does around them (in the PC's zone, 02:00 of a spring
// change does not exist and 02:00 of an autumn change is two instants).
QDateTime meterWallTime(const QDate& date, const QTime& time);
// The wall reading of a PC time in the same terms, to set against the meter's.
QDateTime asMeterWallTime(const QDateTime& time);
// "2024-05-17T05:00:00": a wall time, without a zone.
QString wallTimeText(const QDateTime& time);

// The meter clock's reading (a DateCode and the seconds byte) as a date and time; none when it
// is not one.
std::optional<QDateTime> meterClockTime(std::uint32_t dateCode, std::uint8_t seconds);

} // namespace records
