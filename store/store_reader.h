#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <functional>
#include <optional>

// Reading a store back through its public view, readings(serial, node, kind, period_start,
// period_end, channel, quantity, unit, value, answered, read_at, flags), with bound parameters
// only.
namespace store {

// One row of the view. `value` is empty when the meter did not answer (and for a stored NaN).
struct ReadingRow {
    QString serial;
    QString node; // empty on a direct line
    QString kind; // "hour", "day", "month", "day-end"
    QString periodStart;
    QString periodEnd;
    int channel = 0;
    QString quantity;
    QString unit;
    std::optional<double> value;
    bool answered = false;
    QString readAt;
    QString flags; // as the exports name them, ';' between: "unanswered", "hours-above-period"
};

// Which rows to read; every part left empty takes all. Times are local wall times as the
// store keeps them ("2024-05-17T00:00:00"): `from` is the first period start taken, `until`
// the first one no longer taken.
struct ReadingFilter {
    std::optional<QString> node; // the node's name; an empty name is the direct line
    QString serial;
    QString kind;
    QString from;
    QString until;
};

// One meter behind one node, as the view knows it.
struct MeterSummary {
    QString serial;
    QString node;
    QString lastRead;      // the latest read that gave one of its values
    qint64 unanswered = 0; // its values the meter has not answered yet
};

// A node of the store's node table, as a program that called it named it.
struct StoredNode {
    int number = 0;
    QString name;
    QString phone; // the dial command, or host:port for a meter read over TCP
};

// The nodes the store knows (the direct line left out), each name and phone entry once with
// the lowest number it was called under, by number and name; nothing and `error` on failure.
std::optional<QList<StoredNode>> listNodes(const QSqlDatabase& db, QString* error);

// How the rows come: by node, serial, kind, period, channel and quantity, or in whatever order
// the store finds them, for a caller that lays them out itself (sorting a month of a fleet
// costs the store more than reading it).
enum class RowOrder { ByNode, AsFound };

// Calls onRow for each row until it returns false. False and the driver's message in `error`
// when the query failed.
bool readReadings(const QSqlDatabase& db, const ReadingFilter& filter,
                  const std::function<bool(const ReadingRow&)>& onRow, QString* error,
                  RowOrder order = RowOrder::ByNode);

// The meters and nodes of the store, by node and serial; nothing and `error` on failure.
std::optional<QList<MeterSummary>> listMeters(const QSqlDatabase& db, QString* error);

// A named node and the start of its latest read, whatever that read's outcome.
struct NodeCall {
    QString node;
    QString lastCall;
};

// Every named node the store has a read of, once per name, by name: the nodes whose meter
// never gave a value are among them, though no meter of theirs is listed. Nothing and `error`
// on failure.
std::optional<QList<NodeCall>> listLastCalls(const QSqlDatabase& db, QString* error);

// The latest answered value of configuration parameter `index` (the parameter report's number,
// e.g. 3 for the reporting day) that a read of the meter `serial` gave, on its lowest channel.
// Nothing when no read gave one; nothing and `error` when the query failed.
std::optional<double> latestParameter(const QSqlDatabase& db, const QString& serial, int index,
                                      QString* error);

// "2024-05-17" as the start of that day, "2024-05-17T00:00:00"; empty for no date.
QString dayStart(const QDate& day);

} // namespace store
