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

// New archive periods and values written to SQLite through its own C API, on the handle of the
// store's Qt connection and inside its transaction. Qt's binding of a value costs more than
// SQLite's work on it, and a night of a fleet is the most a store is asked to take at once.
class SqliteValueInsert {
public:
    // Nothing when `db` is not an open SQLite connection of the system's SQLite library, or a
    // statement cannot be prepared (`error` then says why).
    static std::unique_ptr<SqliteValueInsert> prepare(const QSqlDatabase& db, QString& error);
    ~SqliteValueInsert();
    SqliteValueInsert(const SqliteValueInsert&) = delete;
    SqliteValueInsert& operator=(const SqliteValueInsert&) = delete;

    // Gives the period its row's id: a new row, written by the read `readId` of the node
    // `nodeId`, when the meter has none for its kind and start (`isNew` then), or the one there.
    // False, and the cause in `error`, when a statement failed.
    bool placePeriod(qint64 meterId, qint64 readId, qint64 nodeId, PlacedPeriod& period,
                     QString& error);

    // Inserts the value's row unless one with its key (period, channel, quantity) is there:
    // true when it was inserted, false when one was there already; nothing, and the cause in
    // `error`, when the statement failed.
    std::optional<bool> insertNew(qint64 recordId, qint64 readId, const PlacedValue& value,
                                  QString& error);

private:
    SqliteValueInsert(sqlite3* db) : db(db) {}

    // A text column's last text and its UTF-8. Most of a value's texts (its quantity, unit and
    // flags) are the same as the value's before, and SQLite would otherwise turn each into
    // UTF-8 again, into memory of its own.
    struct BoundText {
        QString text;
        QByteArray utf8;
    };
    static int bindText(sqlite3_stmt* statement, int column, BoundText& bound, const QString& text);
    // Steps a statement that returns no row and makes it ready for the next binding; its
    // SQLite result code.
    int stepOnce(sqlite3_stmt* statement, int bound, QString& error);

    sqlite3* db;
    sqlite3_stmt* insertRecord = nullptr;
    sqlite3_stmt* findRecord = nullptr;
    sqlite3_stmt* insertValue = nullptr;
    BoundText recordKind, recordStart, recordEnd, findKind, findStart;
    BoundText quantity, unit, flags;
};

} // namespace store
