/*
 * Turns record kinds, quantities and units into their export names and back, and works out where a
 * record's period ends and how it is written. The names also go into the hash keys of the records,
 * so two kinds or two quantities must not share one.
 */
#include "meter/records/meter_records.h"

#include "meter/records/value_decoding.h"

namespace records {

// The switch has no default, so a compiler can warn when a new kind is not handled; Current leaves
// it for the last return.
QString kindName(RecordKind kind) {
    switch (kind) {
    case RecordKind::Hour:
        return QStringLiteral("hour");
    case RecordKind::Day:
        return QStringLiteral("day");
    case RecordKind::Month:
        return QStringLiteral("month");
    case RecordKind::DayEnd:
        return QStringLiteral("day-end");
    case RecordKind::Current:
        break;
    }
    return QStringLiteral("current");
}

QString quantityName(Quantity quantity) {
    switch (quantity) {
    case Quantity::FlowRate:
        return QStringLiteral("G");
    case Quantity::Volume:
        return QStringLiteral("V");
    case Quantity::OperatingHours:
        return QStringLiteral("B");
    case Quantity::MainsHours:
        break;
    }
    return QStringLiteral("Tc");
}

QString unitName(Quantity quantity) {
    switch (quantity) {
    case Quantity::FlowRate:
        return QStringLiteral("m3/h");
    case Quantity::Volume:
        return QStringLiteral("m3");
    case Quantity::OperatingHours:
    case Quantity::MainsHours:
        break;
    }
    return QStringLiteral("h");
}

// Compares with what kindName gives, so both directions stay in step. The match is exact and
// case-sensitive, and a new archive kind has to be added to this list to be found.
std::optional<RecordKind> archiveKindNamed(const QString& name) {
    for (const RecordKind kind :
         {RecordKind::Hour, RecordKind::Day, RecordKind::Month, RecordKind::DayEnd})
        if (kindName(kind) == name)
            return kind;
    return std::nullopt;
}

// Works like archiveKindNamed, but its list holds all four quantities.
std::optional<Quantity> quantityNamed(const QString& name) {
    for (const Quantity quantity :
         {Quantity::FlowRate, Quantity::Volume, Quantity::OperatingHours, Quantity::MainsHours})
        if (quantityName(quantity) == name)
            return quantity;
    return std::nullopt;
}

// The end is exclusive for hours, days and months: it is the first instant of the next period. A
// month follows the calendar, so 2024-02-01 ends at 2024-03-01, 29 days later.
QDateTime ValueRecord::periodEnd() const {
    switch (kind) {
    case RecordKind::Hour:
        return period.addSecs(3600);
    case RecordKind::Day:
        return period.addDays(1);
    case RecordKind::Month:
        return period.addMonths(1);
    case RecordKind::DayEnd:
    case RecordKind::Current:
        break;
    }
    return period;
}

// Days and months drop the parts that carry no information; the other kinds need the time of day
// to tell their records apart.
QString ValueRecord::periodText() const {
    if (!period.isValid())
        return {};
    switch (kind) {
    case RecordKind::Day:
        return period.date().toString(Qt::ISODate);
    case RecordKind::Month:
        return period.date().toString(QStringLiteral("yyyy-MM"));
    case RecordKind::Hour:
    case RecordKind::DayEnd:
    case RecordKind::Current:
        break;
    }
    return wallTimeText(period);
}

} // namespace records
