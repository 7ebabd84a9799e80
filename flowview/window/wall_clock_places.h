#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace flowview {

// Places the wall-clock times of reports (the meter's, each day 24 hours long) on a time axis,
// which counts milliseconds since the epoch and labels them in the PC's zone. Taken as the
// PC's local times, the hour a change to summer time skips would have no place and the hour it
// repeats would stand two hours from the next; here each wall-clock time is placed as the
// PC's clock would show it at one fixed offset, the least the zone has over the days shown, so
// that every hour is an hour from the next and no label falls on an earlier day than its own.
class WallClockPlaces {
public:
    WallClockPlaces() = default;
    WallClockPlaces(QDate firstDay, QDate lastDay);

    // The place as a time, for the axis's ends.
    QDateTime axisTime(QDate date, QTime time) const;
    double place(QDate date, QTime time) const;
    // The wall clock at a place, to be shown as it is.
    QDateTime wallClockAt(double place) const;

private:
    qint64 offsetSeconds_ = 0;
};

} // namespace flowview
