/*
 * Converts between a stored archive table cell and a value record that carries its kind, period,
 * channel and quantity. archiveRecordOf goes from the cell's count to the record's value.
 * knownTableValue builds the same record as a search key, then turns the value it finds back into
 * the cell's unit. Both therefore share one mapping of columns, and a change to a conversion in
 * one needs its inverse in the other.
 */
#include "meter/archives/archive_record.h"

#include "meter/archives/archive_requests.h"
#include "meter/link/date_code.h"
#include "meter/records/value_decoding.h"

namespace archives {
namespace {

using records::Quantity;
using records::RecordKind;

// Columns 0 to 3 hold channels 1 to 4; after the mains column, column 5 is channel 1 again, for
// its operating hours.
constexpr int lastRateColumn = 3;
constexpr int mainsColumn = 4;

RecordKind kindOf(std::uint8_t kind) {
    switch (kind) {
    case HourRecord:
        return RecordKind::Hour;
    case DayRecord:
        return RecordKind::Day;
    case MonthRecord:
        return RecordKind::Month;
    default:
        return RecordKind::DayEnd;
    }
}

// A month that makes no valid date gives a null QDateTime. The day is counted from the first, so
// day 31 of April becomes 1 May, and hour 24 becomes 00:00 of the same day. A month's period
// ignores the day, and a day-end falls on 23:59:59.
QDateTime periodOf(RecordKind kind, const meterlink::DateCodeParts& parts) {
    const QDate first(records::meterYear(parts.yy), static_cast<int>(parts.month), 1);
    if (!first.isValid())
        return {};
    const QDate day = first.addDays(static_cast<qint64>(parts.day) - 1);
    switch (kind) {
    case RecordKind::Hour:
        return QDateTime(day, QTime(static_cast<int>(parts.hour % 24), 0));
    case RecordKind::Day:
        return QDateTime(day, QTime(0, 0));
    case RecordKind::Month:
        return QDateTime(first, QTime(0, 0));
    case RecordKind::DayEnd:
    case RecordKind::Current:
        break;
    }
    return QDateTime(day, QTime(23, 59, 59));
}

} // namespace

records::ValueRecord archiveRecordOf(const StoredArchiveValue& stored,
                                     const params::ColumnFormats& formats,
                                     const meterlink::DecimalDivisorTable& divisors) {
    records::ValueRecord record;
    record.kind = kindOf(stored.kind);
    record.period = periodOf(record.kind, meterlink::decodeDateCode(stored.dateCode));
    record.answered = stored.answered;
    const int column = stored.column;
    if (column > lastRateColumn) {
        record.channel = column == mainsColumn ? 0 : column - mainsColumn;
        record.quantity = record.channel == 0 ? Quantity::MainsHours : Quantity::OperatingHours;
        record.value = records::hoursOfCount(stored.value);
        return record;
    }
    record.channel = column + 1;
    // The same column means a rate or a volume depending on the kind: only volumes are scaled, by
    // the decimals of their own column.
    if (record.kind == RecordKind::Hour || record.kind == RecordKind::Day) {
        record.quantity = Quantity::FlowRate;
        record.value = stored.value;
    } else {
        record.quantity = Quantity::Volume;
        record.value = records::volumeOfCount(
            stored.value, formats[static_cast<std::size_t>(column)].decimals, divisors);
    }
    return record;
}

std::optional<double> knownTableValue(const records::KnownValues& known,
                                      const StoredArchiveValue& stored,
                                      const params::ColumnFormats& formats,
                                      const meterlink::DecimalDivisorTable& divisors) {
    // Only the key fields matter here; the value converted along with them is not used.
    const records::ValueRecord key = archiveRecordOf(stored, formats, divisors);
    const auto value = known.find(key.kind, key.period, key.channel, key.quantity);
    if (!value)
        return std::nullopt;
    switch (key.quantity) {
    case Quantity::FlowRate:
        return *value;
    case Quantity::Volume:
        // Indexing by column is in range because only columns up to lastRateColumn yield a volume.
        return records::countOfVolume(
            *value, formats[static_cast<std::size_t>(stored.column)].decimals, divisors);
    case Quantity::OperatingHours:
    case Quantity::MainsHours:
        break;
    }
    return records::countOfHours(*value);
}

} // namespace archives
