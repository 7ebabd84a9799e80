#include "store/sqlite_handle.h"

#include <QSqlDriver>
#include <QVariant>
#include <cstring>
#include <sqlite3.h>

namespace store {

sqlite3* sqliteHandle(const QSqlDatabase& db) {
    if (!db.isOpen() || !db.driver())
        return nullptr;
    // Qt's SQLite driver names its handle's type so; any other would be another library's.
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || std::strcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

bool keepWalFiles(const QSqlDatabase& db) {
    sqlite3* connection = sqliteHandle(db);
    int keep = 1;
    return connection &&
           sqlite3_file_control(connection, "main", SQLITE_FCNTL_PERSIST_WAL, &keep) == SQLITE_OK;
}

} // namespace store
