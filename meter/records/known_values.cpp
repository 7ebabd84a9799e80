/*
 * Keeps archive values in one hash by value key and, in a second, the number of distinct values
 * per record. Only add writes to them, and it keeps the two in step.
 */
#include "meter/records/known_values.h"

#include "meter/records/record_key.h"
#include "meter/records/value_decoding.h"

namespace records {

bool KnownValues::add(const ValueRecord& record, const QDateTime& readAt) {
    // Both times are compared as wall readings, since periods are kept in UTC and `readAt` may be
    // in the PC's zone. A day record of 17 May read at 18 May 00:00:00 is kept, one second earlier
    // it is refused.
    if (!record.answered || !record.period.isValid() || record.kind == RecordKind::Current ||
        !readAt.isValid() || asMeterWallTime(record.periodEnd()) > asMeterWallTime(readAt))
        return false;
    const QString key = valueKey(record.kind, record.period, record.channel, record.quantity);
    // Tested before the insert: a value given again replaces the old one without raising the
    // count.
    if (!values.contains(key))
        ++perRecord[recordKey(record.kind, record.period)];
    values.insert(key, record.value);
    return true;
}

std::optional<double> KnownValues::find(RecordKind kind, const QDateTime& period, int channel,
                                        Quantity quantity) const {
    const auto it = values.constFind(valueKey(kind, period, channel, quantity));
    if (it == values.cend())
        return std::nullopt;
    return *it;
}

int KnownValues::valuesOf(RecordKind kind, const QDateTime& period) const {
    return perRecord.value(recordKey(kind, period), 0);
}

} // namespace records
