#include "flowview/window/wall_clock_places.h"

#include <algorithm>

namespace flowview {

WallClockPlaces::WallClockPlaces(QDate firstDay, QDate lastDay) {
    if (!firstDay.isValid() || !lastDay.isValid())
        return;
    if (lastDay < firstDay)
        std::swap(firstDay, lastDay);
    // Noon is a local time on every day, whatever the zone's rules; the day after the last
    // holds the midnight where the axis ends.
    bool first = true;
    for (QDate day = firstDay; day <= lastDay.addDays(1); day = day.addDays(1)) {
        const qint64 offset = QDateTime(day, QTime(12, 0)).offsetFromUtc();
        offsetSeconds_ = first ? offset : std::min(offsetSeconds_, offset);
        first = false;
    }
}

QDateTime WallClockPlaces::axisTime(QDate date, QTime time) const {
    return QDateTime(date, time, Qt::UTC).addSecs(-offsetSeconds_);
}

double WallClockPlaces::place(QDate date, QTime time) const {
    return static_cast<double>(axisTime(date, time).toMSecsSinceEpoch());
}

QDateTime WallClockPlaces::wallClockAt(double place) const {
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(place), Qt::UTC)
        .addSecs(offsetSeconds_);
}

} // namespace flowview
