#pragma once

#include "meter/records/meter_records.h"
#include "meter/records/value_decoding.h"

#include <QDateTime>
#include <QString>

// The keys under which a value and its record are kept: one value per (kind, period, channel,
// quantity), as a reading's consumers count them.
namespace records {

inline QString recordKey(RecordKind kind, const QDateTime& period) {
    return kindName(kind) + u'|' + wallTimeText(period);
}

inline QString valueKey(RecordKind kind, const QDateTime& period, int channel, Quantity quantity) {
    return recordKey(kind, period) + u'|' + QString::number(channel) + u'|' +
           quantityName(quantity);
}

} // namespace records
