/*
 * Spaces ticks evenly on midnights, widening the step in whole days until the count fits the
 * limit.
 */
#include "flowview/window/day_ticks.h"

#include <algorithm>

namespace flowview {

DayTicks dayTicks(QDate firstDay, QDate lastDay, int mostTicks) {
    if (!firstDay.isValid() || !lastDay.isValid())
        return {};
    if (lastDay < firstDay)
        std::swap(firstDay, lastDay);
    const qint64 intervalsAllowed = std::max(1, mostTicks - 1);
    // The last day's hours run up to the next midnight.
    const qint64 days = firstDay.daysTo(lastDay) + 1;
    // Both divisions round up. For 31 days and 15 ticks, 14 intervals are allowed: the step is 3
    // days, giving 11 intervals, 12 ticks and an end 33 days on.
    const qint64 step = (days + intervalsAllowed - 1) / intervalsAllowed;
    const qint64 intervals = (days + step - 1) / step;
    DayTicks ticks;
    ticks.first = QDateTime(firstDay, QTime(0, 0));
    ticks.last = QDateTime(firstDay.addDays(intervals * step), QTime(0, 0));
    ticks.tickCount = static_cast<int>(intervals + 1);
    ticks.daysPerTick = step;
    return ticks;
}

} // namespace flowview
