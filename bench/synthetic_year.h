#pragma once

#include "store/readings_store.h"

#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <algorithm>
#include <utility>

// The store benchmarks' fleet: every night of a year for N meters, each night one read of 24
// hours x 9 values and the day's 9, on the 1st also the month's 9; and the README's three
// queries on the last month and night loaded.
namespace synthetic_year {

constexpr int year = 2023;
constexpr int channels = 4;

inline void addValues(QList<records::ValueRecord>& values, records::RecordKind kind,
                      QDateTime period, double base) {
    for (int channel = 1; channel <= channels; ++channel) {
        values << records::ValueRecord{kind,           period, channel, records::Quantity::FlowRate,
                                       base + channel, true};
        values << records::ValueRecord{
            kind, period, channel, records::Quantity::OperatingHours, base / 10 + channel, true};
    }
    values << records::ValueRecord{kind, period, 0, records::Quantity::MainsHours, base, true};
}

inline store::MeterRead night(int meter, QDate day) {
    store::MeterRead read;
    read.program = QStringLiteral("store_bench");
    read.call = true;
    read.node = meter;
    read.nodeName = QStringLiteral("node %1").arg(meter);
    read.nodePhone = QStringLiteral("ATD+7900%1").arg(meter, 7, 10, QLatin1Char('0'));
    read.started = QDateTime(day.addDays(1), QTime(1, 30));
    read.serial = 100000 + meter;
    for (int hour = 0; hour < 24; ++hour)
        addValues(read.values, records::RecordKind::Hour, QDateTime(day, QTime(hour, 0)),
                  meter + day.dayOfYear() + hour / 24.0);
    addValues(read.values, records::RecordKind::Day, QDateTime(day, QTime(0, 0)),
              meter + day.dayOfYear());
    if (day.day() == 1)
        addValues(read.values, records::RecordKind::Month,
                  QDateTime(day.addMonths(-1), QTime(0, 0)), meter + day.month());
    return read;
}

// A node's month, the night of `last` across all nodes, and the hours of that night a node has
// no answer for, as the README writes them.
inline QList<std::pair<const char*, QString>> readmeQueries(QDate last) {
    const QString lastDay = last.toString(Qt::ISODate);
    const QString monthStart = QDate(last.year(), last.month(), 1).toString(Qt::ISODate);
    const QString monthEnd = QDate(last.year(), last.month(), 1).addMonths(1).toString(Qt::ISODate);
    const QString nextDay = last.addDays(1).toString(Qt::ISODate);
    return {
        {"a node's month",
         QStringLiteral("SELECT period_start, channel, quantity, value, unit FROM readings "
                        "WHERE node = 'node 1' AND kind = 'day' AND period_start >= '%1' AND "
                        "period_start < '%2' ORDER BY period_start, channel, quantity")
             .arg(monthStart, monthEnd)},
        {"the last night across nodes",
         QStringLiteral("SELECT node, serial, period_start, channel, quantity, value FROM "
                        "readings WHERE kind = 'hour' AND period_start >= '%1' AND "
                        "period_start < '%2' ORDER BY node, period_start, channel, quantity")
             .arg(lastDay, nextDay)},
        {"the missing hours of a node",
         QStringLiteral(
             "WITH RECURSIVE hours(h) AS (SELECT 0 UNION ALL SELECT h + 1 FROM hours WHERE h < "
             "23) SELECT '%1T' || CASE WHEN h < 10 THEN '0' ELSE '' END || h || ':00:00' FROM "
             "hours EXCEPT SELECT period_start FROM readings WHERE node = 'node 1' AND kind = "
             "'hour' AND answered AND period_start >= '%1' AND period_start < '%2' ORDER BY 1")
             .arg(lastDay, nextDay)},
    };
}

// The best of five runs of `run`, in milliseconds; negative when a run fails (returns false).
template <typename Run> double bestOfFiveMs(Run run) {
    double best = 1e18;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer timer;
        timer.start();
        if (!run())
            return -1;
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}

} // namespace synthetic_year
