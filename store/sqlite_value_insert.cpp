#include "store/sqlite_value_insert.h"

#include <QSqlDriver>
#include <QStringList>
#include <cstring>
#include <sqlite3.h>

namespace store {
namespace {

QByteArray insertSql() {
    QStringList marks;
    for (int i = 0; i < archiveValueColumnCount; ++i)
        marks << QStringLiteral("?");
    return QStringLiteral("INSERT INTO archive_values (%1) VALUES (%2) ON CONFLICT (%3) DO NOTHING")
        .arg(QLatin1String(archiveValueColumns), marks.join(QStringLiteral(", ")),
             QLatin1String(archiveValueKey))
        .toUtf8();
}

QString lastError(sqlite3* db) {
    const char* message = sqlite3_errmsg(db);
    return message && *message ? QString::fromUtf8(message) : QStringLiteral("unknown error");
}

} // namespace

std::unique_ptr<SqliteValueInsert> SqliteValueInsert::prepare(const QSqlDatabase& db,
                                                              QString& error) {
    if (!db.isOpen() || !db.driver())
        return nullptr;
    // Qt's SQLite driver names its handle's type so; any other would be another library's.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    sqlite3* connection = *static_cast<sqlite3* const*>(handle.constData());
    if (!connection)
        return nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(connection, insertSql().constData(), -1, &statement, nullptr) !=
        SQLITE_OK) {
        error = lastError(connection);
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<SqliteValueInsert>(new SqliteValueInsert(connection, statement));
}

SqliteValueInsert::~SqliteValueInsert() {
    sqlite3_finalize(statement);
}

// The bytes stay in `bound` until the next value's are bound, after the statement has run.
int SqliteValueInsert::bindText(int column, BoundText& bound, const QString& text) {
    if (bound.text != text) {
        bound.text = text;
        bound.utf8 = text.toUtf8();
    }
    return sqlite3_bind_text64(statement, column, bound.utf8.constData(),
                               static_cast<sqlite3_uint64>(bound.utf8.size()), SQLITE_STATIC,
                               SQLITE_UTF8);
}

std::optional<bool> SqliteValueInsert::insertNew(qint64 meterId, qint64 readId,
                                                 const PlacedValue& value, QString& error) {
    const bool number = !value.number.isNull();
    const int bound = sqlite3_bind_int64(statement, 1, meterId) | bindText(2, kind, value.kind) |
                      bindText(3, periodStart, value.periodStart) |
                      bindText(4, periodEnd, value.periodEnd) |
                      sqlite3_bind_int(statement, 5, value.channel) |
                      bindText(6, quantity, value.quantity) | bindText(7, unit, value.unit) |
                      (number ? sqlite3_bind_double(statement, 8, value.number.toDouble())
                              : sqlite3_bind_null(statement, 8)) |
                      sqlite3_bind_int(statement, 9, value.answered ? 1 : 0) |
                      sqlite3_bind_int64(statement, 10, readId) | bindText(11, flags, value.flags);
    const int stepped = bound == SQLITE_OK ? sqlite3_step(statement) : bound;
    const bool inserted = stepped == SQLITE_DONE && sqlite3_changes(db) == 1;
    if (bound != SQLITE_OK)
        error = QString::fromUtf8(sqlite3_errstr(bound));
    else if (stepped != SQLITE_DONE)
        error = lastError(db);
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    if (stepped != SQLITE_DONE)
        return std::nullopt;
    return inserted;
}

} // namespace store
