/*
 * Shares out a night's nodes among hosts through rows of night_claims, with no state kept in the
 * process. A row is free while its host is empty, held while it names a host and a running lease,
 * and closed once done is set. A host enters the night, claims a node, renews the lease while it
 * reads, then finishes or releases the node. Entering and claiming open their own transaction, so
 * the connection must not be in one already; the other calls are single statements.
 */
#include "store/night_claims.h"

#include "store/readings_store.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace store {
namespace {

// Qt closes a connection whose server went away and says nothing more of it.
QString causeOf(const QSqlDatabase& db, const QSqlError& failure) {
    return db.isOpen() ? oneLineCause(failure)
                       : QStringLiteral("the connection to the store was lost");
}

// Returns false in every case, so that a caller can report and leave in one statement.
bool failed(const QSqlDatabase& db, const QSqlQuery& query, QString* error) {
    if (error)
        *error = causeOf(db, query.lastError());
    return false;
}

// True means that the statement ran, not that it matched a row. A caller that needs the rows or
// their count passes `result`, which takes over the executed query.
bool run(QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error,
         QSqlQuery* result = nullptr) {
    QSqlQuery query(db);
    if (!query.prepare(sql))
        return failed(db, query, error);
    for (const QVariant& value : values)
        query.addBindValue(value);
    if (!query.exec())
        return failed(db, query, error);
    if (result)
        *result = std::move(query);
    return true;
}

// make_interval takes fractional seconds, so a lease of 1500 ms is bound as 1.5.
double leaseSeconds(std::chrono::milliseconds lease) {
    return static_cast<double>(lease.count()) / 1000.0;
}

} // namespace

// All the rows go in or none does. A node's position is its index in the list of the host that
// first entered it; a later host's different order does not change it.
bool enterNight(QSqlDatabase& db, const QString& night, const QStringList& nodeKeys,
                QString* error) {
    if (!db.transaction()) {
        if (error)
            *error = causeOf(db, db.lastError());
        return false;
    }
    for (qsizetype i = 0; i < nodeKeys.size(); ++i)
        if (!run(db,
                 QStringLiteral("INSERT INTO night_claims (night, node_key, position, host, "
                                "lease_until, done, outcome) VALUES (?, ?, ?, '', NULL, false, '') "
                                "ON CONFLICT DO NOTHING"),
                 {night, nodeKeys[i], static_cast<int>(i)}, error)) {
            db.rollback();
            return false;
        }
    if (!db.commit()) {
        if (error)
            *error = causeOf(db, db.lastError());
        db.rollback();
        return false;
    }
    return true;
}

// Looks at the row and takes it in one transaction, so no other host can take it in between. With
// a lease of ten minutes taken at 01:00, another host gets Held at 01:05 and Mine at 01:11, if
// nobody renewed it.
Claim claimNode(QSqlDatabase& db, const QString& night, const QString& nodeKey, const QString& host,
                std::chrono::milliseconds lease, QString* error) {
    if (!db.transaction()) {
        if (error)
            *error = causeOf(db, db.lastError());
        return Claim::Failed;
    }
    const auto rollBack = [&] {
        db.rollback();
        return Claim::Failed;
    };
    // A row another host is taking at this moment is skipped, not waited for.
    QSqlQuery row(db);
    // The row lock lasts until the commit or rollback below. A finished row has a NULL lease,
    // which makes the lease test NULL, not true; done is therefore looked at first.
    if (!run(db,
             QStringLiteral("SELECT done, host = '' OR host = ? OR lease_until < now(), outcome "
                            "FROM night_claims WHERE night = ? AND node_key = ? "
                            "FOR UPDATE SKIP LOCKED"),
             {host, night, nodeKey}, error, &row))
        return rollBack();
    // Held stands unless something below proves otherwise, so a row that was passed over is not
    // mistaken for a free one.
    Claim claim = Claim::Held;
    const bool found = row.next();
    if (found) {
        if (row.value(0).toBool())
            claim =
                row.value(2).toString() == QLatin1String("failed") ? Claim::GivenUp : Claim::Done;
        else if (row.value(1).toBool())
            claim = Claim::Mine;
    }
    // Ends the SELECT before the next statement uses the connection; the row stays locked, as the
    // lock belongs to the transaction.
    row.finish();
    // A row SKIP LOCKED passed over is another host's being taken; one that is not there at all
    // (cleared while the night ran) is entered again, taken by this host, rather than waited for
    // without end.
    if (!found) {
        // max() without GROUP BY gives one row even for a night with none, so the insert has
        // something to select: position 0 then, or 5 after positions 0 to 4. When the row exists
        // after all, nothing is inserted and the claim stays Held.
        QSqlQuery entered(db);
        if (!run(db,
                 QStringLiteral(
                     "INSERT INTO night_claims (night, node_key, position, host, "
                     "lease_until, done, outcome) SELECT ?, ?, COALESCE(max(position) + 1, 0), ?, "
                     "now() + make_interval(secs => ?), false, '' FROM night_claims "
                     "WHERE night = ? ON CONFLICT DO NOTHING"),
                 {night, nodeKey, host, leaseSeconds(lease), night}, error, &entered))
            return rollBack();
        if (entered.numRowsAffected() > 0)
            claim = Claim::Mine;
    } else if (claim == Claim::Mine &&
               !run(db,
                    QStringLiteral("UPDATE night_claims SET host = ?, lease_until = now() + "
                                   "make_interval(secs => ?) WHERE night = ? AND node_key = ?"),
                    {host, leaseSeconds(lease), night, nodeKey}, error))
        return rollBack();
    // Done, GivenUp and Held are committed too, which ends the transaction and frees the row lock.
    // Mine counts only once this has succeeded.
    if (!db.commit()) {
        if (error)
            *error = causeOf(db, db.lastError());
        return rollBack();
    }
    return claim;
}

// The new lease is counted from now, not added to what is left: ten minutes renewed at 01:04 end
// at 01:14. A lease that has run out can still be renewed while no other host has taken the node.
bool renewNode(QSqlDatabase& db, const QString& night, const QString& nodeKey, const QString& host,
               std::chrono::milliseconds lease, QString* error) {
    QSqlQuery renewed(db);
    if (!run(db,
             QStringLiteral("UPDATE night_claims SET lease_until = now() + make_interval(secs => "
                            "?) WHERE night = ? AND node_key = ? AND host = ? AND NOT done"),
             {leaseSeconds(lease), night, nodeKey, host}, error, &renewed))
        return false;
    // No row matched: the node was taken over, finished or removed. The statement itself
    // succeeded, so the message has to be set here.
    if (renewed.numRowsAffected() > 0)
        return true;
    if (error)
        *error = QStringLiteral("it is no longer this host's");
    return false;
}

// The host's name stays in the row. The outcome "failed" is what claimNode later reports as
// GivenUp; with "ok" it reports Done.
bool finishNode(QSqlDatabase& db, const QString& night, const QString& nodeKey, const QString& host,
                bool ok, QString* error) {
    return run(db,
               QStringLiteral("UPDATE night_claims SET done = true, outcome = ?, lease_until = "
                              "NULL WHERE night = ? AND node_key = ? AND host = ?"),
               {ok ? QStringLiteral("ok") : QStringLiteral("failed"), night, nodeKey, host}, error);
}

// The empty host is what claimNode takes as free, whatever the lease. A finished node is left
// closed.
bool releaseNode(QSqlDatabase& db, const QString& night, const QString& nodeKey,
                 const QString& host, QString* error) {
    return run(db,
               QStringLiteral("UPDATE night_claims SET host = '', lease_until = NULL WHERE night "
                              "= ? AND node_key = ? AND host = ? AND NOT done"),
               {night, nodeKey, host}, error);
}

} // namespace store
