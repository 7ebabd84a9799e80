#pragma once

#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QHash>
#include <QString>

namespace records {

// The value records one operation has, read now or known from elsewhere, for the report
// layouts to take their cells from. A value given twice keeps the later record, answered or
// not: a layout shows what the latest request gave, as the meter's own reports do.
class RecordBook {
public:
    void add(const ValueRecord& record);
    // None when the operation has no such value.
    const ValueRecord* find(RecordKind kind, const QDateTime& period, int channel,
                            Quantity quantity) const;

private:
    QHash<QString, ValueRecord> values;
};

} // namespace records
