#pragma once

#include <QDate>
#include <QDateTime>

namespace flowview {

// A time axis over whole days, for blocks laid end to end: it starts at the first day's
// midnight and ends at a midnight after the last day, and its evenly spaced ticks all fall on
// midnights: one a day, or one every few days when the days would crowd the labels.
struct DayTicks {
    QDateTime first;
    QDateTime last;
    int tickCount = 2;
    qint64 daysPerTick = 1;
};

constexpr int mostDayTicks = 15;

// The days are the first and the last day with a point; reversed days are taken in order.
DayTicks dayTicks(QDate firstDay, QDate lastDay, int mostTicks = mostDayTicks);

} // namespace flowview
