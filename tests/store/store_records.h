#pragma once

#include "meter/records/meter_records.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

// The small records the store's tests write: times in May 2024 and one value record.
namespace store_records {

inline QDateTime at(int day, int hour = 0, int minute = 0, int second = 0) {
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute, second));
}

inline records::ValueRecord value(records::RecordKind kind, QDateTime period, int channel,
                                  records::Quantity quantity, double v, bool answered = true) {
    records::ValueRecord record;
    record.kind = kind;
    record.period = std::move(period);
    record.channel = channel;
    record.quantity = quantity;
    record.value = v;
    record.answered = answered;
    return record;
}

} // namespace store_records
