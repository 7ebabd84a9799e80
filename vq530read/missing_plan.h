#pragma once

#include "meter/records/known_values.h"
#include "store/meter_history.h"
#include "vq530read/read_plan.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <functional>
#include <optional>

namespace vq530read {

// How a night with a readings store reads only what the store lacks.
struct MissingReads {
    int hourlyDepth = 7;          // days back that missing hourly reports are read
    int parametersMaxAgeDays = 7; // a stored parameter snapshot older than this is read again
    // The store's history of a meter, from a period on; none when there is no store to ask or
    // it failed (the node is then read whole). Asked in the thread reading the node.
    std::function<std::optional<store::MeterHistory>(const QString& serial, const QDateTime& from)>
        history;
};

// What one node's call reads.
struct NodePlan {
    bool parameters = false;
    bool clock = false;
    bool current = false;
    QList<QDate> hourlyDays;  // in order, one block each
    QList<QDate> dailyMonths; // in order, one block each (the first day of the month)
    // The daily blocks are read only where `known` lacks them and written whole from both.
    bool dailyFromKnown = false;
    QList<QDate> monthlyMonths; // in order, one block each (the first day of the month)
    QStringList fromStore;      // what the store already has, as the log names it
    // The newest day before the hourly days read whose hours the store lacks too, when no day
    // within the depth is stored whole: a day the night does not read. Invalid otherwise.
    QDate hourlyBeyondDepth;
};

// The whole choice, as a night without a store reads it.
NodePlan wholePlan(const ReadChoice& choice);

// Where the store's history is needed from for the nightly choice.
QDateTime historyStart(const ReadChoice& choice, int hourlyDepth);

// The nightly choice less what `history` (the answered values in `known`) already holds, at
// the PC's `now`: the hourly reports of the days after the last fully answered one, at most
// `hourlyDepth` days back (yesterday only for a meter with no hourly value stored yet); the
// daily block of each month those days fall in, as the nights missed would have read it (so a
// catch-up over a month's end still has the month just ended); the monthly record of the
// month before each of them unless it is stored; the parameters unless a snapshot younger than
// the set age is; the clock always. The daily blocks are left to the call (dailyFromKnown):
// what they lack depends on what the hourly reports bring.
NodePlan missingPlan(const ReadChoice& choice, const QDateTime& now,
                     const store::MeterHistory& history, const records::KnownValues& known,
                     const MissingReads& settings);

} // namespace vq530read
