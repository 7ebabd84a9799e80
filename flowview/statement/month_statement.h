#pragma once

#include "store/store_reader.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <array>
#include <functional>
#include <optional>

// The monthly statement of one node or of a group of nodes, built from a readings store: what
// a utility's accountant takes from the meter for a month, with every value that cannot be
// trusted named rather than left out silently.
namespace statement {

// The values of a statement that may be missing or doubtful.
enum class Item {
    StartVolume,    // the volume integrator at the start of the period (a day-end record)
    EndVolume,      // the volume integrator at the end of the period
    Difference,     // the end's integrator less the start's
    MonthVolume,    // the month's volume record V
    OperatingHours, // the month's B of a channel
    MainsHours,     // the month's Tc: hours with mains power
};

enum class Fault {
    Missing,         // the store holds no record of it
    NotAnswered,     // the meter did not answer it
    NotFinite,       // the meter gave NaN or an infinity
    PeriodNotOver,   // read before its period had ended by the meter's clock
    AboveHours,      // more hours than the period has
    VolumeDisagrees, // the month's V against the integrators' difference, beyond rounding
    WentBack,        // the integrator at the end is below the start's: reset or wrapped
};

// Where a statement's values come from, which its remarks name when a record is missing.
enum class Source {
    Store,
    ReportFiles,
};

struct Flag {
    Item item = Item::MonthVolume;
    int channel = 0; // 1 to 4; 0 for Tc
    Fault fault = Fault::Missing;
    double value = 0; // the doubtful value (AboveHours, VolumeDisagrees; WentBack: the start)
    double limit = 0; // the hours of the period, the integrators' difference (WentBack: the end)
};

struct ChannelLine {
    int channel = 0;
    std::optional<double> startVolume; // m3
    std::optional<double> endVolume;   // m3
    // end - start, rounded to the integrators' decimals; none where the integrator went back
    std::optional<double> difference;
    std::optional<double> monthVolume;    // m3, the month's V
    std::optional<double> operatingHours; // h, the month's B
    bool volumeDisagrees = false;
};

struct NodeStatement {
    QString node; // empty on a direct line
    QString serial;
    Source source = Source::Store;
    // The meter's reporting day from its parameters, when a read in the store gave one that
    // names a day of a month (1 to 31).
    std::optional<int> reportingDay;
    // The first and the last day the statement covers: with a reporting day D, the day after D
    // of the month before to D of the month (D taken as the month's last day where the month
    // is shorter); without one, the month's record as the store keeps it, the calendar month.
    QDate firstDay;
    QDate lastDay;
    QString storedStart; // period_start and period_end of the month's record, when stored
    QString storedEnd;
    double periodHours = 0;
    std::optional<double> mainsHours;        // Tc
    std::optional<double> hoursWithoutMains; // periodHours - Tc
    std::array<ChannelLine, 4> channels;
    QList<Flag> flags;

    // The flags of one channel (0: the meter's Tc).
    QList<Flag> flagsOf(int channel) const;
    // The node's month volumes over its four channels, and the integrators' differences, at
    // the decimals of the values summed; a value that is missing is left out (and named among
    // the flags), and with none known there is no sum.
    std::optional<double> monthVolumeTotal() const;
    std::optional<double> differenceTotal() const;
};

struct MonthStatement {
    QDate month; // its first day
    QList<NodeStatement> nodes;
    // Sums over every node and channel of the values that are known, as the nodes' sums are.
    std::optional<double> totalMonthVolume;
    std::optional<double> totalDifference;
    bool group() const { return nodes.size() > 1; }
};

// "2024-05" as the first day of that month; nothing for anything else.
std::optional<QDate> parseMonth(const QString& text);

// The hours from the end of `firstDay - 1` to the end of `lastDay`.
double hoursOfDays(const QDate& firstDay, const QDate& lastDay);

// Decimals of the shortest text of `value`, at most 6: the rounding the meter's values carry.
int decimalsOf(double value);

// Whether the month's volume and the integrators' difference disagree beyond the rounding of
// the three values they come from (one and a half units of the last decimal).
bool volumesDisagree(double monthVolume, double startVolume, double endVolume);

// The statement of `month` from rows as the store's view gives them (its `month` and `day-end`
// rows; others are passed over), for the nodes named in `nodes` (every node when empty). Each
// meter is one node statement, under the node it was last read through by a call (a direct
// line only where it was never called).
// `reportingDay` gives a meter's reporting day parameter by its serial, nothing when unknown,
// or a message when it could not be read. Nothing and an English `error` when a node named has
// no record of the month or no node has any ("no records of 2024-05"); `russianError`, when
// given, gets the same for a window.
std::optional<MonthStatement> statementOfRows(
    const QDate& month, const QStringList& nodes, const QList<store::ReadingRow>& rows,
    const std::function<std::optional<double>(const QString& serial, QString* error)>& reportingDay,
    QString* error, QString* russianError = nullptr);

// The statement of `month` for the nodes named in `nodes` (every node when empty), through
// the store's view and its parameters. A node named that has no record of the month, or a
// store without any record of it, is an error: nothing and an English `error` (and, when
// asked for, its Russian text for a window in `russianError`).
std::optional<MonthStatement> buildStatement(const QSqlDatabase& db, const QDate& month,
                                             const QStringList& nodes, QString* error,
                                             QString* russianError = nullptr);

} // namespace statement
