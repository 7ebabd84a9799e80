#pragma once

#include <QString>
#include <QVariant>

namespace store {

// An archive value as it is bound to its row.
struct PlacedValue {
    QString kind;
    QString periodStart;
    QString periodEnd;
    int channel = 0;
    QString quantity;
    QString unit;
    QVariant number; // null when it is not to be taken (not answered, not finite)
    bool answered = false;
    QString flags;
};

// The columns of archive_values that a PlacedValue fills, in the order both writers bind them
// (the meter's and the read's ids around the value's own), and the key that keeps one row per
// value.
inline constexpr char archiveValueColumns[] = "meter_id, kind, period_start, period_end, channel, "
                                              "quantity, unit, value, answered, read_id, flags";
inline constexpr int archiveValueColumnCount = 11;
inline constexpr char archiveValueKey[] = "meter_id, kind, period_start, channel, quantity";

} // namespace store
