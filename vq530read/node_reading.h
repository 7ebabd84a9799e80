#pragma once

#include "meter/records/meter_records.h"
#include "vq530read/read_plan.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vq530read {

// Everything read from one node in one call, as the core handed it over, and what went wrong.
struct NodeReading {
    // Dates the reading: when it began, by the PC's clock.
    void begin(const QDateTime& now) {
        started = now;
        pcTime = now.toString(Qt::ISODate);
    }

    ReadTarget target;
    QString pcTime; // ISO 8601, when the reading began
    // The same instant: the text alone leaves the hour the PC's clock goes through twice in
    // autumn ambiguous, and the store keeps the read's UTC offset.
    QDateTime started;
    std::optional<double> serial;
    QString reportStamp; // the report files' name stem, empty when none were opened
    bool clockRead = false;
    std::optional<QDateTime> meterClock; // none when the meter did not answer
    std::optional<qint64> clockDrift;    // seconds the meter's clock is ahead of the PC's
    // The PC's clock at the clock read, which the drift is taken against: the call and the
    // reports before it may take minutes after the reading began.
    QDateTime clockPcTime;
    QList<records::ParameterRecord> parameters;
    QList<records::ValueRecord> current;
    QList<records::ValueRecord> hourly;
    QList<records::ValueRecord> daily;
    QList<records::ValueRecord> monthly;
    // Whether each report's operation ran to its end (its block written): the records of a
    // report cut by a dropped call, a stop or a write error are only part of it.
    bool parametersComplete = false;
    bool currentComplete = false;
    bool hourlyComplete = false;
    bool dailyComplete = false;
    bool monthlyComplete = false;
    // The link's counters over the meter's requests of this node, all its tries together;
    // none when it never got to the meter (the port or the call did not come up).
    std::optional<int> requests;
    std::optional<int> retries;
    std::optional<int> timeouts;
    // The dial command as it went to the modem: the phone entry cut to the dial field.
    QString dialled;
    QStringList failures;

    bool ok() const { return failures.isEmpty(); }
};

// "node 3 (Котельная)", "node 3" without a name, "meter" for the direct line.
QString targetLabel(const ReadTarget& target);

} // namespace vq530read
