#pragma once

#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// What the store already holds of one meter, for a reader that asks the meter only for the
// rest.
namespace store {

struct StoredValue {
    records::ValueRecord record; // answered, with its period, channel, quantity and value
    QDateTime readAt;            // when the read that gave it began, the PC's wall time
};

struct MeterHistory {
    bool anyHourValue = false; // an answered hourly value of the meter is stored, of any day
    // When the latest read began that gave the meter's parameters, every one answered, and
    // ended well; none when no such read is stored.
    std::optional<QDateTime> parametersRead;
    // The answered archive values from the period asked for on. A value read before its period
    // had ended by the meter's own clock (one behind the PC's) is left out: it is no final
    // figure, and the meter is asked for it again.
    QList<StoredValue> values;
};

// The history of the meter `serial` with its answered archive values whose periods begin at
// `from` or later. Nothing and the driver's message in `error` when a query failed.
std::optional<MeterHistory> loadMeterHistory(const QSqlDatabase& db, const QString& serial,
                                             const QDateTime& from, QString* error);

} // namespace store
