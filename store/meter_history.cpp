/*
 * Gathers from the store what spares a reader from asking a meter again: whether an hourly value
 * is there, when the parameters were last read whole, and the archive values from a given period
 * on. Three queries run in turn through one query object, each replacing the result of the one
 * before, so a result must be read before the next query starts. The first failure ends the load
 * without a history, so a caller does not get a partly filled one.
 */
#include "store/meter_history.h"

#include "store/readings_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <cmath>

namespace store {
namespace {

// The text carries no offset, so Qt takes it as the PC's local time. wallTimeOf labels the same
// text UTC, so the results of the two are not comparable as instants.
QDateTime localTimeOf(const QVariant& text) {
    return QDateTime::fromString(text.toString(), Qt::ISODate);
}

// A wall time as the store keeps it, in the terms of the meter's periods (UTC): a period of the
// meter's that the PC's zone skips or repeats is still the one it names.
QDateTime wallTimeOf(const QVariant& text) {
    return QDateTime::fromString(text.toString() + u'Z', Qt::ISODate);
}

bool run(QSqlQuery& query, const QString& sql, const QVariantList& bound, QString* error) {
    query.setForwardOnly(true);
    bool ok = query.prepare(sql);
    if (ok) {
        for (const QVariant& value : bound)
            query.addBindValue(value);
        ok = query.exec();
    }
    if (!ok && error)
        *error = oneLineCause(query.lastError());
    return ok;
}

} // namespace

std::optional<MeterHistory> loadMeterHistory(const QSqlDatabase& db, const QString& serial,
                                             const QDateTime& from, QString* error) {
    MeterHistory history;
    QSqlQuery query(db);
    if (!run(query,
             QStringLiteral("SELECT 1 FROM archive_records c JOIN meters m ON m.id = c.meter_id"
                            " JOIN archive_values v ON v.record_id = c.id"
                            " WHERE m.serial = ? AND c.kind = 'hour' AND v.answered LIMIT 1"),
             {serial}, error))
        return std::nullopt;
    history.anyHourValue = query.next();

    // A parameter read that was cut or partly unanswered is no snapshot to rely on.
    if (!run(query,
             QStringLiteral("SELECT r.started FROM reads r JOIN meters m ON m.id = r.meter_id"
                            " WHERE m.serial = ? AND r.outcome = 'ok'"
                            " AND EXISTS (SELECT 1 FROM parameter_values p"
                            "  WHERE p.read_id = r.id)"
                            " AND NOT EXISTS (SELECT 1 FROM parameter_values p"
                            "  WHERE p.read_id = r.id AND NOT p.answered)"
                            " ORDER BY r.started DESC LIMIT 1"),
             {serial}, error))
        return std::nullopt;
    // No row is not an error: parametersRead then stays empty.
    if (query.next())
        history.parametersRead = localTimeOf(query.value(0));

    // The bound is spelt by wallTime, as the writer spells period starts, so text order is time
    // order: 2024-02-29T23:00:00 sorts before 2024-03-01T00:00:00. The rows come in no promised
    // order.
    if (!run(query,
             QStringLiteral("SELECT c.kind, c.period_start, v.channel, v.quantity, v.value,"
                            " r.started FROM archive_records c"
                            " JOIN meters m ON m.id = c.meter_id"
                            " JOIN archive_values v ON v.record_id = c.id"
                            " JOIN reads r ON r.id = v.read_id"
                            " WHERE m.serial = ? AND v.answered AND v.value IS NOT NULL"
                            " AND v.flags NOT LIKE '%after-meter-clock%'"
                            " AND c.period_start >= ?"),
             {serial, wallTime(from)}, error))
        return std::nullopt;
    while (query.next()) {
        const auto kind = records::archiveKindNamed(query.value(0).toString());
        const auto quantity = records::quantityNamed(query.value(3).toString());
        // A NULL would turn into 0 here and pass for a reading, hence the IS NOT NULL in the
        // query.
        const double value = query.value(4).toDouble();
        if (!kind || !quantity || !std::isfinite(value))
            continue;
        StoredValue stored;
        stored.record.kind = *kind;
        stored.record.period = wallTimeOf(query.value(1));
        stored.record.channel = query.value(2).toInt();
        stored.record.quantity = *quantity;
        stored.record.value = value;
        stored.record.answered = true;
        // Labelled UTC like the period above, so the two compare as wall times.
        stored.readAt = wallTimeOf(query.value(5));
        history.values << stored;
    }
    return history;
}

} // namespace store
