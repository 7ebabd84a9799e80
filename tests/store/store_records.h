#pragma once

#include "meter/records/meter_records.h"
#include "store/readings_store.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

// The small records the store's tests write: times in May 2024, one value record and one read.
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

// A read by vq530read over a call to node 3 "Котельная", meter `serial`.
inline store::MeterRead meterRead(double serial, QDateTime started,
                                  QList<records::ValueRecord> values) {
    store::MeterRead read;
    read.program = QStringLiteral("vq530read");
    read.call = true;
    read.node = 3;
    read.nodeName = QStringLiteral("Котельная");
    read.nodePhone = QStringLiteral("ATD+79000000003");
    read.started = std::move(started);
    read.serial = serial;
    read.values = std::move(values);
    return read;
}

} // namespace store_records
