/*
 * Queries an open store connection and turns the rows into plain structs, keeping no state between
 * calls. readReadings builds its statement from the filter and passes rows to a callback one at a
 * time; the list functions gather theirs, and latestParameter takes a single row. The driver's
 * text goes to `error` when that pointer is not null. After a loop the query is checked again,
 * because next() returns false both at the end and on a failed fetch.
 */
#include "store/store_reader.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace store {

namespace {

bool boolValue(const QVariant& value) {
    // SQLite gives 0 and 1, PostgreSQL a boolean.
    return value.toBool();
}

} // namespace

// An invalid date becomes an empty string, which readReadings takes as no bound on that side. The
// start of 17 May as `from` and that of 18 May as `until` select exactly the periods that start on
// the 17th.
QString dayStart(const QDate& day) {
    return day.isValid() ? day.toString(u"yyyy-MM-dd") + QStringLiteral("T00:00:00") : QString();
}

bool readReadings(const QSqlDatabase& db, const ReadingFilter& filter,
                  const std::function<bool(const ReadingRow&)>& onRow, QString* error,
                  RowOrder order) {
    // The loop below reads these columns by position, 0 for serial to 11 for flags, so a change of
    // their order has to be made in both places.
    QString sql = QStringLiteral(
        "SELECT serial, node, kind, period_start, period_end, channel, quantity, unit, value, "
        "answered, read_at, flags FROM readings");
    // The two lists grow together: question marks are filled by position, so a condition and its
    // value must be added in the same step. A node and a `from` give " WHERE node = ? AND
    // period_start >= ?" and two bound values.
    QStringList conditions;
    QVariantList bound;
    // Tested for presence, not for emptiness as the texts below are, so that an empty name still
    // filters.
    if (filter.node) {
        conditions << QStringLiteral("node = ?");
        bound << *filter.node;
    }
    if (!filter.serial.isEmpty()) {
        conditions << QStringLiteral("serial = ?");
        bound << filter.serial;
    }
    if (!filter.kind.isEmpty()) {
        conditions << QStringLiteral("kind = ?");
        bound << filter.kind;
    }
    if (!filter.from.isEmpty()) {
        conditions << QStringLiteral("period_start >= ?");
        bound << filter.from;
    }
    // The upper end is exclusive, so ranges that meet at one time neither share a period nor lose
    // one.
    if (!filter.until.isEmpty()) {
        conditions << QStringLiteral("period_start < ?");
        bound << filter.until;
    }
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    if (order == RowOrder::ByNode)
        sql += QStringLiteral(" ORDER BY node, serial, kind, period_start, channel, quantity");

    QSqlQuery query(db);
    // Has to precede prepare() and exec(); it lets the driver drop rows already passed instead of
    // caching the whole result.
    query.setForwardOnly(true);
    if (!query.prepare(sql)) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    for (const QVariant& value : bound)
        query.addBindValue(value);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    while (query.next()) {
        ReadingRow row;
        row.serial = query.value(0).toString();
        row.node = query.value(1).toString();
        row.kind = query.value(2).toString();
        row.periodStart = query.value(3).toString();
        row.periodEnd = query.value(4).toString();
        row.channel = query.value(5).toInt();
        row.quantity = query.value(6).toString();
        row.unit = query.value(7).toString();
        row.answered = boolValue(query.value(9));
        const QVariant value = query.value(8);
        if (row.answered && !value.isNull()) {
            const double number = value.toDouble();
            if (!std::isnan(number))
                row.value = number;
        }
        row.readAt = query.value(10).toString();
        row.flags = query.value(11).toString();
        // A callback that returns false ends the loop without a query error, so the function still
        // returns true.
        if (!onRow(row))
            break;
    }
    // Rows handed over before a failed fetch are not taken back: on false the caller may already
    // hold part of the result.
    if (query.lastError().isValid()) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    return true;
}

// In the query, p gives a pair of node and meter ids its latest read, and u has at most one row
// for it, so the join multiplies nothing. The outer grouping folds pairs with the same serial and
// node name, keeping the later read and adding the counts: 3 unanswered values under one node row
// and none under another of that name make 3. A pair without an answered archive value is dropped,
// together with its count.
std::optional<QList<MeterSummary>> listMeters(const QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // The pairs of node and meter come from the reads, and each pair's latest read with a value
    // is found by walking its reads back from the newest: the view's rows of a fleet's year run
    // to tens of millions, which a viewer opening the store cannot wait to go through. A read
    // that wrote only values the meter did not answer (a night that lost the meter at its
    // first hour) gave none. The unanswered values are few and have an index of their own.
    if (!query.exec(QStringLiteral(
            "SELECT m.serial, n.name, max(p.last_read), sum(coalesce(u.unanswered, 0))"
            " FROM (SELECT d.node_id, d.meter_id,"
            "        (SELECT r.started FROM reads r"
            "          WHERE r.node_id = d.node_id AND r.meter_id = d.meter_id"
            "            AND EXISTS (SELECT 1 FROM archive_records c WHERE c.read_id = r.id"
            "                         AND EXISTS (SELECT 1 FROM archive_values v"
            "                                      WHERE v.record_id = c.id AND v.answered))"
            "          ORDER BY r.started DESC LIMIT 1) AS last_read"
            "       FROM (SELECT DISTINCT node_id, meter_id FROM reads"
            "              WHERE meter_id IS NOT NULL) d) p"
            " JOIN meters m ON m.id = p.meter_id"
            " JOIN nodes n ON n.id = p.node_id"
            " LEFT JOIN (SELECT r.node_id, r.meter_id, count(*) AS unanswered"
            "             FROM archive_values v JOIN reads r ON r.id = v.read_id"
            "            WHERE NOT v.answered GROUP BY r.node_id, r.meter_id) u"
            "   ON u.node_id = p.node_id AND u.meter_id = p.meter_id"
            " WHERE p.last_read IS NOT NULL"
            " GROUP BY m.serial, n.name ORDER BY n.name, m.serial"))) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    QList<MeterSummary> meters;
    while (query.next()) {
        MeterSummary meter;
        meter.serial = query.value(0).toString();
        meter.node = query.value(1).toString();
        meter.lastRead = query.value(2).toString();
        meter.unanswered = query.value(3).toLongLong();
        meters << meter;
    }
    if (query.lastError().isValid()) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    return meters;
}

// Node rows that differ only in number become one entry: numbers 7 and 3 come back as 3. A name
// with two phones stays two entries.
std::optional<QList<StoredNode>> listNodes(const QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT min(number), name, phone FROM nodes WHERE phone <> ''"
                                   " GROUP BY name, phone ORDER BY min(number), name, phone"))) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    QList<StoredNode> nodes;
    while (query.next())
        nodes << StoredNode{query.value(0).toInt(), query.value(1).toString(),
                            query.value(2).toString()};
    if (query.lastError().isValid()) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    return nodes;
}

// Node rows sharing a name are folded to the latest of their calls. A node without a read gets
// NULL from the inner max(), and the outer WHERE removes it.
std::optional<QList<NodeCall>> listLastCalls(const QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Each node row's latest read comes from the index on (node_id, started), not from a walk
    // through a year of a fleet's reads.
    if (!query.exec(QStringLiteral(
            "SELECT name, max(last_call) FROM"
            " (SELECT n.name AS name,"
            "         (SELECT max(r.started) FROM reads r WHERE r.node_id = n.id) AS last_call"
            "    FROM nodes n WHERE n.name <> '') c"
            " WHERE last_call IS NOT NULL GROUP BY name ORDER BY name"))) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    QList<NodeCall> calls;
    while (query.next())
        calls << NodeCall{query.value(0).toString(), query.value(1).toString()};
    if (query.lastError().isValid()) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    return calls;
}

// The conditions apply before LIMIT 1, so a newer read in which the parameter went unanswered does
// not hide an older answer: nothing on 17 May and 25 on 16 May give 25. Of reads with the same
// start the higher id wins, then the lowest channel.
std::optional<double> latestParameter(const QSqlDatabase& db, const QString& serial, int index,
                                      QString* error) {
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT p.value FROM parameter_values p"
                                      " JOIN reads r ON r.id = p.read_id"
                                      " JOIN meters m ON m.id = r.meter_id"
                                      " WHERE m.serial = ? AND p.idx = ? AND p.answered"
                                      " AND p.value IS NOT NULL"
                                      " ORDER BY r.started DESC, r.id DESC, p.channel LIMIT 1"))) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    query.addBindValue(serial);
    query.addBindValue(index);
    if (!query.exec()) {
        if (error)
            *error = query.lastError().text();
        return std::nullopt;
    }
    if (!query.next())
        return std::nullopt;
    const double value = query.value(0).toDouble();
    // A stored NaN counts as no value, as in readReadings.
    if (std::isnan(value))
        return std::nullopt;
    return value;
}

} // namespace store
