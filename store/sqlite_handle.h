#pragma once

#include <QSqlDatabase>

struct sqlite3;

namespace store {

// The SQLite connection behind an open Qt connection, for what Qt's driver does not offer;
// null when `db` is not an open connection of Qt's SQLite driver.
sqlite3* sqliteHandle(const QSqlDatabase& db);

// Keeps the store's -wal and -shm files beside it when its last connection closes (SQLite
// deletes them otherwise). A user who may read the store but not write into its folder (an
// admin looking at the nightly service's store) can open a WAL store read-only only while
// they are there. False when `db` is no SQLite connection.
bool keepWalFiles(const QSqlDatabase& db);

} // namespace store
