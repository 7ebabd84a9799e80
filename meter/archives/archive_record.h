#pragma once

#include "meter/archives/archive_tables.h"
#include "meter/link/param_values.h"
#include "meter/params/column_formats.h"
#include "meter/records/known_values.h"
#include "meter/records/meter_records.h"

#include <optional>

namespace archives {

// An archive value as a record: the kind and period from the request's kind and DateCode
// (every record but the hourly one is addressed at 23:00 of its day, and day 0 is the last day
// of the month before, as the meter reads it); the channel volumes scaled by the channel's
// decimals as the reports scale them, the hour counts in hours.
records::ValueRecord archiveRecordOf(const StoredArchiveValue& stored,
                                     const params::ColumnFormats& formats,
                                     const meterlink::DecimalDivisorTable& divisors);

// The value at `stored`'s kind, column and DateCode as the tables would hold it had it just been
// read, when `known` has it; its `value` and `answered` are not looked at.
std::optional<double> knownTableValue(const records::KnownValues& known,
                                      const StoredArchiveValue& stored,
                                      const params::ColumnFormats& formats,
                                      const meterlink::DecimalDivisorTable& divisors);

} // namespace archives
