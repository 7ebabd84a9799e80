#pragma once

#include <QDate>
#include <QString>

// An archive report asked for a period that the meter's clock has not reached yet finds no
// record in the meter; the window asks before it reads one.
namespace flowarc {

enum class ReportPeriod {
    Day,   // "Часовые": the picked day
    Month, // "Суточные", "Месячные": the month of the picked day
};

// The question for a report of the period of `picked` when that period begins after
// `meterDate`, in Russian; empty when it does not (or when either date is not valid).
QString periodAfterMeterDateQuestion(ReportPeriod period, QDate picked, QDate meterDate);

// The status text when the user chose not to read such a period.
QString periodNotReadStatus(QDate meterDate);

// The status text after a clock read whose meter's clock is `seconds` from the PC's (positive:
// ahead), in Russian: "Часы прибора отстают от часов ПК на 63 сут 0 ч". Empty within `limit`.
QString clockDriftStatus(qint64 seconds, qint64 limit);

} // namespace flowarc
