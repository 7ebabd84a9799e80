#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

// What the meter core hands to every consumer of a reading (report writers, exports, the
// store): decoded values with the period they cover and whether the meter answered them.
namespace records {

enum class RecordKind {
    Hour,   // an hourly archive record
    Day,    // a daily archive record
    Month,  // a monthly archive record
    DayEnd, // the integrators at the end of a day
    Current // a current value, read at the time of the read
};

enum class Quantity {
    FlowRate,       // G, m3/h
    Volume,         // V, m3
    OperatingHours, // B, h
    MainsHours,     // Tc, h: the meter's own, channel 0
};

// "hour", "day", "month", "day-end", "current": the names the exports give the records.
QString kindName(RecordKind kind);
// "G", "V", "B", "Tc".
QString quantityName(Quantity quantity);
// The other way, for names read back from a store; none for a name of no archive kind or
// quantity ("current" included).
std::optional<RecordKind> archiveKindNamed(const QString& name);
std::optional<Quantity> quantityNamed(const QString& name);
// "m3/h", "m3", "h".
QString unitName(Quantity quantity);

// One value of the meter. `period` is where the period the value covers begins: the hour, the
// day (midnight) or the month (its first day); for the day-end integrators the last second of
// the day; for a current value the PC's time of the read. It is invalid when the request named
// no real date.
struct ValueRecord {
    RecordKind kind = RecordKind::Current;
    QDateTime period;
    int channel = 0; // 1 to 4; 0 for Tc
    Quantity quantity = Quantity::FlowRate;
    double value = 0;
    bool answered = false; // false: every try failed, and the value is only the reply's fill
    // What the report files show in place of `value`, where they show a value the meter did
    // not give: a monthly volume the 24-hour rule raised to 240000 counts. None elsewhere.
    std::optional<double> reportValue{};

    // The value as the report files show it.
    double reportedValue() const { return reportValue.value_or(value); }

    // Where the period ends: an hour, a day or a month after `period`; the same instant for
    // the day-end integrators and current values.
    QDateTime periodEnd() const;
    // The period as the exports write it: "2024-05-17T05:00:00", "2024-05-17", "2024-05",
    // "2024-05-17T23:59:59"; empty when the period is not a date.
    QString periodText() const;
};

// One configuration parameter as the parameter report asks for it.
struct ParameterRecord {
    int index = 0;
    QString name; // as the parameter report names it; may be empty
    int channel = 0;
    double value = 0;
    bool answered = false;
};

// One read of the meter's clock, with the PC's clock at the read.
struct ClockRecord {
    QDateTime pcTime;
    std::optional<QDateTime> meterTime; // none when not answered or not a date
    bool answered = false;
};

// Where an operation hands its records as it reads them; each may be left empty.
struct RecordSink {
    std::function<void(const ValueRecord&)> value;
    std::function<void(const ParameterRecord&)> parameter;
    std::function<void(const ClockRecord&)> clock;
};

} // namespace records
