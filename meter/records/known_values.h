#pragma once

#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <optional>

namespace records {

// Answered archive values a read already has from elsewhere (a readings store, an earlier
// operation of the same call), so that an operation asks the meter only for the rest. A value
// counts only once its period had ended when it was read: a record asked for before its day
// was over holds no final figures.
class KnownValues {
public:
    // Keeps the value when it was answered, names a real period and that period had ended by
    // `readAt`; returns whether it was kept.
    bool add(const ValueRecord& record, const QDateTime& readAt);
    std::optional<double> find(RecordKind kind, const QDateTime& period, int channel,
                               Quantity quantity) const;
    // How many values of the record (kind, period) are known, of its channels and quantities.
    int valuesOf(RecordKind kind, const QDateTime& period) const;
    bool isEmpty() const { return values.isEmpty(); }

private:
    QHash<QString, double> values;
    QHash<QString, int> perRecord;
};

} // namespace records
