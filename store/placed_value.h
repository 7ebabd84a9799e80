#pragma once

#include <QString>
#include <QVariant>

namespace store {

// An archive's period as it is bound to its row, and the row's id once it has one.
struct PlacedPeriod {
    QString kind;
    QString start;
    QString end;
    qint64 id = 0;
    bool isNew = false;   // its row went in with this read
    bool written = false; // this read wrote one of its values into a row that was there
};

// An archive value as it is bound to its row, under its period (an index into the read's
// periods).
struct PlacedValue {
    int period = 0;
    int channel = 0;
    QString quantity;
    QString unit;
    QVariant number; // null when it is not to be taken (not answered, not finite)
    bool answered = false;
    QString flags;
};

// The columns of archive_records and archive_values in the order both writers bind them, and
// the keys that keep one row per period and one per value.
inline constexpr char archiveRecordColumns[] =
    "meter_id, kind, period_start, period_end, read_id, node_id";
inline constexpr int archiveRecordColumnCount = 6;
inline constexpr char archiveRecordKey[] = "meter_id, kind, period_start";
// A period's row found by its key, bound in the key's order.
inline constexpr char archiveRecordLookup[] =
    "SELECT id FROM archive_records WHERE meter_id = ? AND kind = ? AND period_start = ?";
inline constexpr char archiveValueColumns[] =
    "record_id, channel, quantity, unit, value, answered, read_id, flags";
inline constexpr int archiveValueColumnCount = 8;
inline constexpr char archiveValueKey[] = "record_id, channel, quantity";

} // namespace store
