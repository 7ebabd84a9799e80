#pragma once

#include "store/placed_value.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace store {

// New archive values written to SQLite through its own C API, on the handle of the store's Qt
// connection and inside its transaction. Qt's binding of a value costs more than SQLite's work
// on it, and a night of a fleet is the most a store is asked to take at once.
class SqliteValueInsert {
public:
    // Nothing when `db` is not an open SQLite connection of the system's SQLite library, or the
    // statement cannot be prepared (`error` then says why).
    static std::unique_ptr<SqliteValueInsert> prepare(const QSqlDatabase& db, QString& error);
    ~SqliteValueInsert();
    SqliteValueInsert(const SqliteValueInsert&) = delete;
    SqliteValueInsert& operator=(const SqliteValueInsert&) = delete;

    // Inserts the value's row unless one with its key (meter, kind, period, channel, quantity)
    // is there: true when it was inserted, false when one was there already; nothing, and the
    // cause in `error`, when the statement failed.
    std::optional<bool> insertNew(qint64 meterId, qint64 readId, const PlacedValue& value,
                                  QString& error);

private:
    SqliteValueInsert(sqlite3* db, sqlite3_stmt* statement) : db(db), statement(statement) {}

    // A text column's last text and its UTF-8. Most of a value's texts (its kind, period,
    // quantity, unit) are the same as the value's before, and SQLite would otherwise turn each
    // into UTF-8 again, into memory of its own.
    struct BoundText {
        QString text;
        QByteArray utf8;
    };
    int bindText(int column, BoundText& bound, const QString& text);

    sqlite3* db;
    sqlite3_stmt* statement;
    BoundText kind, periodStart, periodEnd, quantity, unit, flags;
};

} // namespace store
