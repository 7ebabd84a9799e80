/*
 * Inserts archive periods and their values through SQLite's C interface, on the connection that Qt
 * already has open. prepare compiles three statements once, and they are then bound, stepped and
 * reset for each row. A period goes first: placePeriod finds or creates its row and leaves the id
 * that insertNew needs as recordId. Rows already there stay untouched, and the caller learns of
 * them from the result. No transaction is begun or ended here, so the rows belong to whichever one
 * the connection is in.
 */
#include "store/sqlite_value_insert.h"

#include "store/sqlite_handle.h"

#include <QStringList>
#include <sqlite3.h>

namespace store {
namespace {

// A count of 3 gives "?, ?, ?"; it must equal the number of names in `columns`. SQLite accepts the
// ON CONFLICT target only if a unique or primary key covers exactly the `key` columns.
QByteArray insertSql(const char* table, const char* columns, int count, const char* key) {
    QStringList marks;
    for (int i = 0; i < count; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3) ON CONFLICT (%4) DO NOTHING")
        .arg(QLatin1String(table), QLatin1String(columns), marks.join(QStringLiteral(", ")),
             QLatin1String(key))
        .toUtf8();
}

QString lastError(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message && *message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

} // namespace

// Null with `error` untouched means that `db` is no open SQLite connection; null with a message
// means that a statement did not compile.
std::unique_ptr<SqliteValueInsert> SqliteValueInsert::prepare(const QSqlDatabase& db,
                                                              QString& error) {
    sqlite3* connection = sqliteHandle(db);
    if (!connection)
        return nullptr;
    std::unique_ptr<SqliteValueInsert> insert(new SqliteValueInsert(connection));
    const auto prepared = [&](const QByteArray& sql, sqlite3_stmt*& statement) {
        if (sqlite3_prepare_v2(connection, sql.constData(), -1, &statement, nullptr) == SQLITE_OK)
            return true;
        error = lastError(connection);
        return false;
    };
    if (!prepared(insertSql("archive_records", archiveRecordColumns, archiveRecordColumnCount,
                            archiveRecordKey),
                  insert->insertRecord) ||
        !prepared(archiveRecordLookup, insert->findRecord) ||
        !prepared(insertSql("archive_values", archiveValueColumns, archiveValueColumnCount,
                            archiveValueKey),
                  insert->insertValue))
        return nullptr;
    return insert;
}

// SQLite will not close a connection that still has statements, so this object has to go before
// the database is closed.
SqliteValueInsert::~SqliteValueInsert() {
    sqlite3_finalize(insertRecord);
    sqlite3_finalize(findRecord);
    sqlite3_finalize(insertValue);
}

// The bytes stay in `bound` until the next value's are bound, after the statement has run.
int SqliteValueInsert::bindText(sqlite3_stmt* statement, int column, BoundText& bound,
                                const QString& text) {
    // Neighbouring rows often repeat a text, which is then not encoded again. A null QString binds
    // as empty text, not as NULL.
    if (bound.text != text) {
        bound.text = text;
        bound.utf8 = text.toUtf8();
    }
    return sqlite3_bind_text64(statement, column, bound.utf8.constData(),
                               static_cast<sqlite3_uint64>(bound.utf8.size()), SQLITE_STATIC,
                               SQLITE_UTF8);
}

// `bound` is the OR of the bind results: SQLITE_OK is 0, so it stays 0 only if every bind
// succeeded. Otherwise the statement is not run.
int SqliteValueInsert::stepOnce(sqlite3_stmt* statement, int bound, QString& error) {
    const int stepped = bound == SQLITE_OK ? sqlite3_step(statement) : bound;
    if (bound != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errstr(bound));
    else if (stepped != SQLITE_DONE && stepped != SQLITE_ROW)
        error = lastError(db);
    return stepped;
}

bool SqliteValueInsert::placePeriod(qint64 meterId, qint64 readId, qint64 nodeId,
                                    PlacedPeriod& period, QString& error) {
    const int bound = sqlite3_bind_int64(insertRecord, 1, meterId) |
                      bindText(insertRecord, 2, recordKind, period.kind) |
                      bindText(insertRecord, 3, recordStart, period.start) |
                      bindText(insertRecord, 4, recordEnd, period.end) |
                      sqlite3_bind_int64(insertRecord, 5, readId) |
                      sqlite3_bind_int64(insertRecord, 6, nodeId);
    const int stepped = stepOnce(insertRecord, bound, error);
    // An insert that met an existing row also ends in SQLITE_DONE, but with 0 changes.
    period.isNew = stepped == SQLITE_DONE && sqlite3_changes(db) == 1;
    // The last rowid is read only after a real insert; otherwise it would still be that of an
    // earlier row.
    if (period.isNew)
        period.id = sqlite3_last_insert_rowid(db);
    // A stepped statement refuses new bindings until it is reset.
    sqlite3_reset(insertRecord);
    if (stepped != SQLITE_DONE)
        return false;
    if (period.isNew)
        return true;
    const int found = stepOnce(findRecord,
                               sqlite3_bind_int64(findRecord, 1, meterId) |
                                   bindText(findRecord, 2, findKind, period.kind) |
                                   bindText(findRecord, 3, findStart, period.start),
                               error);
    // The column must be read before the reset, which discards the row.
    if (found == SQLITE_ROW)
        period.id = sqlite3_column_int64(findRecord, 0);
    else if (found == SQLITE_DONE)
        error = QStringLiteral("a stored period could not be found again");
    sqlite3_reset(findRecord);
    return found == SQLITE_ROW;
}

// True: the value was inserted; false: one with the same key exists and was kept; nothing: the
// insert failed and `error` says why.
std::optional<bool> SqliteValueInsert::insertNew(qint64 recordId, qint64 readId,
                                                 const PlacedValue& value, QString& error) {
    const bool number = !value.number.isNull();
    const int bound = sqlite3_bind_int64(insertValue, 1, recordId) |
                      sqlite3_bind_int(insertValue, 2, value.channel) |
                      bindText(insertValue, 3, quantity, value.quantity) |
                      bindText(insertValue, 4, unit, value.unit) |
                      (number ? sqlite3_bind_double(insertValue, 5, value.number.toDouble())
                              : sqlite3_bind_null(insertValue, 5)) |
                      sqlite3_bind_int(insertValue, 6, value.answered ? 1 : 0) |
                      sqlite3_bind_int64(insertValue, 7, readId) |
                      bindText(insertValue, 8, flags, value.flags);
    const int stepped = stepOnce(insertValue, bound, error);
    const bool inserted = stepped == SQLITE_DONE && sqlite3_changes(db) == 1;
    sqlite3_reset(insertValue);
    if (stepped != SQLITE_DONE) {
        // stepOnce takes a row as success and sets no message, so it is set here.
        if (stepped == SQLITE_ROW)
            error = QStringLiteral("an insert returned a row");
        return std::nullopt;
    }
    return inserted;
}

} // namespace store
