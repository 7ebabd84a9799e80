#pragma once

#include "meter/archives/archive_tables.h"
#include "vq530read/read_plan.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

struct FlowState;

namespace vq530read {

// One value read from a meter, as the exports give it.
struct MeterValue {
    QString record;   // "hour", "day", "month", "day-end" (integrators), "current"
    QString time;     // ISO 8601: the hour, day or month the record covers, or when read
    int channel = 0;  // 1 to 4; 0 for Tc, which belongs to the meter
    QString quantity; // "G" flow rate, "V" volume, "B" hours of operation, "Tc" hours with mains
    QString unit;     // "m3/h", "m3", "h"
    double value = 0;
    bool answered = false; // false: the request failed on every try; the value means nothing
};

struct ParameterValue {
    int index = 0;
    QString name; // as the parameter report names it; may be empty
    int channel = 0;
    double value = 0;
    bool answered = false;
};

// Everything read from one node in one call, and what went wrong.
struct NodeReading {
    ReadTarget target;
    QString pcTime; // ISO 8601, when the reading began
    std::optional<double> serial;
    QString reportStamp; // the report files' name stem, empty when none were opened
    bool clockRead = false;
    std::optional<QString> meterClock; // ISO 8601; empty optional when the meter did not answer
    QList<ParameterValue> parameters;
    QList<MeterValue> current;
    QList<MeterValue> hourly;
    QList<MeterValue> daily;
    QList<MeterValue> monthly;
    QStringList failures;

    bool ok() const { return failures.isEmpty(); }
};

// "node 3 (Котельная)", "node 3" without a name, "meter" for the direct line.
QString targetLabel(const ReadTarget& target);

// An archive value as the exports give it: the record and period from the request's kind and
// DateCode; the channel volumes scaled by `channelDecimals` as the reports scale them, the hour
// counts in hours.
MeterValue archiveMeterValue(const archives::StoredArchiveValue& stored, const FlowState& state);

// "2024-05-17T12:30:45" from a DateCode and seconds; nothing when the code is not a date.
std::optional<QString> meterClockText(std::uint32_t dateCode, std::uint8_t seconds);

// The values of "Текущие значения" from the tables: G1..G4, V1..V4, B1..B4, Tc.
QList<MeterValue> currentMeterValues(const FlowState& state, const QString& time);

// The parameters the parameter report asks for, with their names.
QList<ParameterValue> reportedParameters(const FlowState& state);

} // namespace vq530read
