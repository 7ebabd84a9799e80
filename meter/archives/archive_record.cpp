/*
 * Turns the address of an archive request (kind, column, date code) into a record naming its
 * period, channel and quantity, then gives it a value. archiveRecordAt does the addressing alone;
 * archiveRecordOf adds a stored reply, scaled by its quantity, and knownRecord uses the same
 * addressing to look up values already held, so a record just read and one looked up carry the
 * same keys. Nothing here talks to the meter or keeps state.
 */
#include "meter/archives/archive_record.h"

#include "meter/archives/archive_requests.h"
#include "meter/link/date_code.h"
#include "meter/records/value_decoding.h"

namespace archives {
namespace {

using records::Quantity;
using records::RecordKind;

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
    // DayEndTotals has no case of its own and lands here, as would any unlisted kind.
    default:
        return RecordKind::DayEnd;
    }
}

QDateTime periodOf(RecordKind kind, const meterlink::DateCodeParts& parts) {
    const QDate first(records::meterYear(parts.yy), static_cast<int>(parts.month), 1);
    if (!first.isValid())
        return {};
    // Counting from the first of the month gives day 0 a meaning, where building the date directly
    // would be invalid: day 0 of March 2024 becomes 29 February.
    const QDate day = first.addDays(static_cast<qint64>(parts.day) - 1);
    switch (kind) {
    case RecordKind::Hour:
        return records::meterWallTime(day, QTime(static_cast<int>(parts.hour % 24), 0));
    case RecordKind::Day:
        return records::meterWallTime(day, QTime(0, 0));
    case RecordKind::Month:
        // The day in the code is ignored: a month's record may be requested by report day 25, yet
        // its period is the first at midnight.
        return records::meterWallTime(first, QTime(0, 0));
    case RecordKind::DayEnd:
    case RecordKind::Current:
        break;
    }
    return records::meterWallTime(day, QTime(23, 59, 59));
}

} // namespace

records::ValueRecord archiveRecordAt(std::uint8_t kind, std::uint8_t column,
                                     std::uint32_t dateCode) {
    records::ValueRecord record;
    record.kind = kindOf(kind);
    record.period = periodOf(record.kind, meterlink::decodeDateCode(dateCode));
    // Columns 0 to 3 are channels 1 to 4, column 4 is the mains time under channel 0, and columns
    // 5 to 8 are the operating hours of channels 1 to 4, so column 6 gives channel 2.
    if (column > lastRateColumn) {
        record.channel = column == mainsColumn ? 0 : column - mainsColumn;
        record.quantity = record.channel == 0 ? Quantity::MainsHours : Quantity::OperatingHours;
    } else {
        record.channel = column + 1;
        record.quantity = record.kind == RecordKind::Hour || record.kind == RecordKind::Day
                              ? Quantity::FlowRate
                              : Quantity::Volume;
    }
    return record;
}

QDateTime archivePeriod(std::uint8_t kind, std::uint32_t dateCode) {
    return archiveRecordAt(kind, 0, dateCode).period;
}

records::ValueRecord archiveRecordOf(const StoredArchiveValue& stored,
                                     const params::ColumnFormats& formats,
                                     const meterlink::DecimalDivisorTable& divisors) {
    records::ValueRecord record = archiveRecordAt(stored.kind, stored.column, stored.dateCode);
    record.answered = stored.answered;
    switch (record.quantity) {
    case Quantity::FlowRate:
        record.value = stored.value;
        break;
    case Quantity::Volume: {
        // Only columns 0 to 3 are volumes, so the column is also the channel's index in the
        // formats.
        const int decimals = formats[static_cast<std::size_t>(stored.column)].decimals;
        // The exports and the store get the volume the meter answered; only the report files
        // keep the raised one, as the meter's own reports print it.
        record.value =
            records::volumeOfCount(stored.unruled.value_or(stored.value), decimals, divisors);
        // For a count of 239950 raised to 240000, value comes from 239950 and reportValue from
        // 240000; without a raise reportValue is left unset.
        if (stored.unruled)
            record.reportValue = records::volumeOfCount(stored.value, decimals, divisors);
        break;
    }
    case Quantity::OperatingHours:
    case Quantity::MainsHours:
        // A count just short of 24 h is a whole day by the meter's own convention.
        record.value = records::hoursOfCount(stored.value);
        break;
    }
    return record;
}

std::optional<KnownRecord> knownRecord(const records::KnownValues& known, std::uint8_t kind,
                                       std::uint32_t dateCode) {
    KnownRecord values{};
    for (std::size_t column = 0; column < values.size(); ++column) {
        records::ValueRecord record =
            archiveRecordAt(kind, static_cast<std::uint8_t>(column), dateCode);
        const auto value = known.find(record.kind, record.period, record.channel, record.quantity);
        if (!value)
            return std::nullopt;
        record.value = *value;
        record.answered = true;
        values[column] = record;
    }
    return values;
}

} // namespace archives
