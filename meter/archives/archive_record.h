#pragma once

#include "meter/archives/archive_tables.h"
#include "meter/link/param_values.h"
#include "meter/params/column_formats.h"
#include "meter/records/known_values.h"
#include "meter/records/meter_records.h"

#include <array>
#include <optional>

namespace archives {

// The record and quantity that a request for `column` of the record (kind, DateCode) answers
// for: the kind and period from the request's kind and DateCode (every record but the hourly
// one is addressed at 23:00 of its day, and day 0 is the last day of the month before, as the
// meter reads it); the channels' flow rates in hourly and daily records, their volumes in the
// others. Its value is 0 and not answered.
records::ValueRecord archiveRecordAt(std::uint8_t kind, std::uint8_t column,
                                     std::uint32_t dateCode);
// The period of the record (kind, DateCode), as its values carry it.
QDateTime archivePeriod(std::uint8_t kind, std::uint32_t dateCode);

// An archive value as a record: the channel volumes scaled by the channel's decimals as the
// reports scale them, the hour counts in hours. A volume the 24-hour rule raised is the meter's
// count, with the raised one as the value the report files show.
records::ValueRecord archiveRecordOf(const StoredArchiveValue& stored,
                                     const params::ColumnFormats& formats,
                                     const meterlink::DecimalDivisorTable& divisors);

// The nine values of a record, by column.
using KnownRecord = std::array<records::ValueRecord, 9>;
// The record (kind, DateCode) from `known`, as answered values; none unless it has all nine.
std::optional<KnownRecord> knownRecord(const records::KnownValues& known, std::uint8_t kind,
                                       std::uint32_t dateCode);

} // namespace archives
