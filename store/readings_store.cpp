#include "store/readings_store.h"

#include "meter/link/transact.h"
#include "meter/records/value_flags.h"
#include "store/placed_value.h"
#include "store/schema.h"
#include "store/sqlite_handle.h"
#include "store/sqlite_value_insert.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <span>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace store {
namespace {

constexpr int sqliteBusyTimeoutMs = 10000;
// How long a program that opens an SQLite store of an older schema waits for another one that
// holds it: that is most likely bringing it up to date, which takes minutes on a year of a
// large fleet, far longer than a write waits for its turn.
constexpr int sqliteMigrationWaitMs = 30 * 60 * 1000;
// Serialises the migrations of several programs that open one PostgreSQL store at once.
constexpr int migrationLockKey = 530530;

bool isPostgres(const StoreLocation& location) {
    return location.engine == StoreLocation::Engine::Postgres;
}

// Runs a statement without parameters; false and the cause in `error` when it fails.
bool execute(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = oneLineCause(query.lastError());
    return false;
}

// A null that still carries its type, so the driver knows what kind of value the placeholder
// stands for.
QVariant nullDouble() {
    return QVariant(QMetaType::fromType<double>());
}
QVariant nullInt() {
    return QVariant(QMetaType::fromType<int>());
}
QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

// A number goes in as NULL when the meter did not answer or when it is NaN or infinite. The
// `answered` column is bound separately, so an answered value that is not finite is still told
// apart from a missing answer.
QVariant storedValue(double value, bool answered) {
    return answered && std::isfinite(value) ? QVariant(value) : nullDouble();
}

// An absent count becomes NULL, which keeps "not known" apart from a counted 0.
QVariant optionalInt(const std::optional<int>& value) {
    return value ? QVariant(*value) : nullInt();
}

// A prepared statement; `run` binds the values in order and executes it.
class Statement {
public:
    Statement(QSqlDatabase& db, const QString& sql, QString& error) : query(db), error(error) {
        query.setForwardOnly(true);
        prepared = query.prepare(sql);
        if (!prepared && error.isEmpty())
            error = oneLineCause(query.lastError());
    }

    bool run(const QVariantList& values) {
        if (!prepared)
            return false;
        // Placeholders are filled by position, so the order of `values` must be that of the
        // question marks in the SQL.
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        return exec();
    }

    // Executes it with the values bound one by one before.
    bool exec() {
        if (query.exec())
            return true;
        error = oneLineCause(query.lastError());
        return false;
    }

    // Runs a statement that returns one row and gives its first column.
    std::optional<QVariant> single(const QVariantList& values) {
        if (!run(values))
            return std::nullopt;
        // No row counts as a failure here, so this suits statements that surely give one, such as
        // an INSERT with RETURNING that either inserts or updates.
        if (!query.next()) {
            error = QStringLiteral("a statement returned no row");
            query.finish();
            return std::nullopt;
        }
        // The value is taken out before `finish`, which drops the result and leaves the statement
        // free to be run again.
        QVariant value = query.value(0);
        query.finish();
        return value;
    }

    // Open to callers: the batches bind their values on it directly, and rows that RETURNING gives
    // back are read from it.
    QSqlQuery query;
    QString& error;
    bool prepared = false;
};

} // namespace

QString oneLineCause(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString& line : lines)
        line = line.simplified();
    lines.removeAll(QString());
    // What Qt adds for a message without a native code.
    lines.removeAll(QStringLiteral("()"));
    return lines.isEmpty() ? QStringLiteral("unknown error") : lines.join(QStringLiteral("; "));
}

namespace {

// Bound values of one statement: SQLite takes at most 32766 by default, PostgreSQL 65535; a
// batch stays well below both, and below a size where a longer statement gains nothing.
constexpr int maxBoundValues = 30000;
// With the column counts used below this is the limit that counts: 11 columns would allow 30000 /
// 11 = 2727 rows, so 100 rows are taken and 1100 values bound. The limit on bound values takes
// over above 300 columns.
constexpr int maxBatchRows = 100;

// One INSERT of many rows, `head` VALUES (?, ...), (?, ...) ... `tail`, prepared once for each
// number of rows it is run with.
class BatchInsert {
public:
    BatchInsert(const QSqlDatabase& db, QString head, int columns, QString tail, QString& error)
        : db(db), head(std::move(head)), tail(std::move(tail)), columns(columns), error(error) {}

    // Callers must not ask `forRows` for more rows than this; they pass the smaller of this number
    // and the rows still left.
    int rowsPerBatch() const { return std::min(maxBatchRows, maxBoundValues / columns); }

    // The statement for `rows` rows, prepared at its first use; nothing when it fails.
    Statement* forRows(int rows) {
        // One slot for each number of rows. 250 values go in as 100, 100 and 50, which prepares
        // two statements, and the next write with the same sizes prepares none. A slot whose
        // prepare failed keeps its failed statement and gives nullptr again until the whole
        // `WriteStatements` is released.
        std::unique_ptr<Statement>& slot = prepared[rows];
        if (!slot) {
            QString row = QStringLiteral("(?");
            for (int i = 1; i < columns; ++i)
                row += QStringLiteral(", ?");
            row += u')';
            QString sql = head;
            // Room for each row and its ", " separator, then a space and the tail. A row of 11
            // columns is 33 characters long, so 100 rows take 100 * 35 = 3500 characters beside
            // the head and tail.
            sql.reserve(head.size() + rows * (row.size() + 2) + tail.size() + 1);
            for (int i = 0; i < rows; ++i) {
                if (i > 0)
                    sql += QStringLiteral(", ");
                sql += row;
            }
            if (!tail.isEmpty())
                sql += u' ' + tail;
            slot = std::make_unique<Statement>(db, sql, error);
        }
        // The pointer stays owned by the map and holds until this object is destroyed; adding
        // statements for other row counts does not move it.
        return slot->prepared ? slot.get() : nullptr;
    }

private:
    // A handle to the named connection, not a second connection. It has to be gone before the
    // connection is removed, which is why the store's destructor releases the statements first.
    QSqlDatabase db;
    QString head;
    QString tail;
    int columns;
    QString& error;
    std::map<int, std::unique_ptr<Statement>> prepared;
};

} // namespace

// Every statement of a write, prepared at the store's first write and kept for the next ones;
// released after the end of a transaction that failed, as PostgreSQL refuses to release them
// inside it.
struct WriteStatements {
    explicit WriteStatements(QSqlDatabase db)
        : meter(
              db,
              QStringLiteral("INSERT INTO meters (serial, first_seen, last_seen) VALUES (?, ?, ?) "
                             "ON CONFLICT (serial) DO UPDATE SET last_seen = CASE WHEN "
                             "excluded.last_seen > meters.last_seen THEN excluded.last_seen ELSE "
                             "meters.last_seen END RETURNING id"),
              error),
          node(db,
               QStringLiteral(
                   "INSERT INTO nodes (number, name, phone, meter_id, first_seen, last_seen) "
                   "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (number, name, phone) DO UPDATE SET "
                   "meter_id = COALESCE(excluded.meter_id, nodes.meter_id), last_seen = CASE "
                   "WHEN excluded.last_seen > nodes.last_seen THEN excluded.last_seen ELSE "
                   "nodes.last_seen END RETURNING id"),
               error),
          insertRead(
              db,
              QStringLiteral(
                  "INSERT INTO reads (started, utc_offset, program, line, node_id, meter_id, "
                  "outcome, failures, report_stamp, requests, retries, timeouts) VALUES (?, "
                  "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING id"),
              error),
          insertRecords(db,
                        QStringLiteral("INSERT INTO archive_records (%1) VALUES ")
                            .arg(QLatin1String(archiveRecordColumns)),
                        archiveRecordColumnCount,
                        QStringLiteral("ON CONFLICT (%1) DO NOTHING RETURNING id, kind, "
                                       "period_start")
                            .arg(QLatin1String(archiveRecordKey)),
                        error),
          findRecord(db, QLatin1String(archiveRecordLookup), error),
          touchRecord(
              db,
              QStringLiteral("UPDATE archive_records SET period_end = ?, read_id = ?, node_id = ? "
                             "WHERE id = ?"),
              error),
          insertValues(db,
                       QStringLiteral("INSERT INTO archive_values (%1) VALUES ")
                           .arg(QLatin1String(archiveValueColumns)),
                       archiveValueColumnCount,
                       QStringLiteral("ON CONFLICT (%1) DO NOTHING RETURNING record_id, channel, "
                                      "quantity")
                           .arg(QLatin1String(archiveValueKey)),
                       error),
          findValue(db,
                    QStringLiteral("SELECT v.value, v.answered, v.read_id, r.started, v.flags "
                                   "FROM archive_values v JOIN reads r ON r.id = v.read_id WHERE "
                                   "v.record_id = ? AND v.channel = ? AND v.quantity = ?"),
                    error),
          keepHistory(db,
                      QStringLiteral("INSERT INTO value_history (record_id, channel, quantity, "
                                     "value, read_id, replaced_by) VALUES (?, ?, ?, ?, ?, ?)"),
                      error),
          replaceValue(db,
                       QStringLiteral("UPDATE archive_values SET unit = ?, value = ?, answered "
                                      "= ?, read_id = ?, flags = ? WHERE record_id = ? AND "
                                      "channel = ? AND quantity = ?"),
                       error),
          insertCurrent(db,
                        QStringLiteral("INSERT INTO current_values (read_id, read_time, "
                                       "channel, quantity, unit, value, answered) VALUES "),
                        7, QString(), error),
          insertParameter(db,
                          QStringLiteral("INSERT INTO parameter_values (read_id, idx, name, "
                                         "channel, value, answered) VALUES "),
                          6, QString(), error),
          insertClock(db,
                      QStringLiteral("INSERT INTO clock_readings (read_id, pc_time, "
                                     "meter_time, utc_offset, answered) VALUES (?, ?, ?, "
                                     "?, ?)"),
                      error),
          sqliteValues(SqliteValueInsert::prepare(db, error)) {}
    QString error; // why the write failed: the first statement that failed tells
    Statement meter;
    Statement node;
    Statement insertRead;
    BatchInsert insertRecords;
    Statement findRecord;
    Statement touchRecord;
    BatchInsert insertValues;
    Statement findValue;
    Statement keepHistory;
    Statement replaceValue;
    BatchInsert insertCurrent;
    BatchInsert insertParameter;
    Statement insertClock;
    // SQLite's connections write archive values through SQLite's own API; none for PostgreSQL.
    std::unique_ptr<SqliteValueInsert> sqliteValues;
};

namespace {

// Text as a bound value: never NULL, an empty text stays an empty text.
QString text(const QString& value) {
    // A null QString would be bound as NULL, and NULLs do not count as equal in a unique key: a
    // node without a name or phone would then not match its earlier row on conflict.
    return value.isNull() ? QStringLiteral("") : value;
}

QString archiveKind(records::RecordKind kind) {
    return records::kindName(kind);
}

} // namespace

// The text is the meter's key in the store, so one serial must give the same text each time. Whole
// numbers below 1e15 are written as plain digits, 12345678.0 as "12345678"; the bound also keeps
// the cast to a 64-bit integer in range. Anything else gets the shortest text that reads back as
// the same number, such as "12.5".
QString serialText(double serial) {
    if (std::isfinite(serial) && serial == std::trunc(serial) && std::fabs(serial) < 1e15)
        return QString::number(static_cast<qint64>(serial));
    return QString::number(serial, 'g', QLocale::FloatingPointShortest);
}

QString wallTime(const QDateTime& time) {
    // Spelt out by hand: the writer turns every period into text, and QDateTime::toString goes
    // through the locale's calendar each time. Years of other than four digits keep Qt's spelling.
    const QDate date = time.date();
    const QTime clock = time.time();
    if (!time.isValid() || date.year() < 1000 || date.year() > 9999)
        return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    char16_t text[19];
    const auto put = [&text](int at, int digits, int number) {
        for (int i = digits - 1; i >= 0; --i, number /= 10)
            text[at + i] = static_cast<char16_t>(u'0' + number % 10);
    };
    put(0, 4, date.year());
    put(5, 2, date.month());
    put(8, 2, date.day());
    put(11, 2, clock.hour());
    put(14, 2, clock.minute());
    put(17, 2, clock.second());
    text[4] = text[7] = u'-';
    text[10] = u'T';
    text[13] = text[16] = u':';
    return QString(reinterpret_cast<const QChar*>(text), 19);
}

void setLinkCounters(MeterRead& read, const meterlink::LinkStats& before,
                     const meterlink::LinkStats& after) {
    // The link's counters wrap: their differences are taken modulo 2^32.
    const auto since = [](std::int32_t from, std::int32_t to) {
        // Subtracting as unsigned makes a wrap harmless: from 2147483647 to -2147483648 gives 1,
        // where signed subtraction would overflow.
        return static_cast<std::uint32_t>(to) - static_cast<std::uint32_t>(from);
    };
    const std::uint32_t failed = since(before.errors, after.errors);
    // Failed attempts are taken out of the request count and reported as retries. If the request
    // counter rose by 12 and the error counter by 2, the read gets 10 requests and 2 retries.
    read.requests = static_cast<int>(since(before.requests, after.requests) - failed);
    read.retries = static_cast<int>(failed);
    read.timeouts = static_cast<int>(since(before.timeouts, after.timeouts));
}

int storedSchemaVersion(QSqlDatabase& db, bool postgres, QSqlError* failure) {
    QSqlQuery query(db);
    const auto failed = [&] {
        if (failure)
            *failure = query.lastError();
        return -1;
    };
    const QString exists = postgres
                               ? QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")
                               : QStringLiteral("SELECT count(*) > 0 FROM sqlite_master "
                                                "WHERE type = 'table' AND name = 'schema_version'");
    if (!query.exec(exists) || !query.next())
        return failed();
    if (!query.value(0).toBool())
        return 0;
    query.finish();
    if (!query.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !query.next())
        return failed();
    return query.value(0).isNull() ? 0 : query.value(0).toInt();
}

namespace {

QString newerMessage(const StoreLocation& location, int version) {
    return QStringLiteral("the readings store %1 was made by a newer version of the programs "
                          "(schema version %2; this program knows up to %3); it is left "
                          "unchanged. Use the newer programs, or another store (--store).")
        .arg(location.display())
        .arg(version)
        .arg(schemaVersion);
}

// Brings the schema up to this program's version in one transaction.
bool migrate(QSqlDatabase& db, const StoreLocation& location, QString* error) {
    const bool postgres = isPostgres(location);
    QString problem;
    const auto failed = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("cannot open the readings store %1: %2")
                         .arg(location.display(), what);
        return false;
    };
    QSqlError unread;
    int version = storedSchemaVersion(db, postgres, &unread);
    if (version < 0)
        return failed(oneLineCause(unread) + QStringLiteral(" (reading its schema version)"));
    if (version > schemaVersion) {
        if (error)
            *error = newerMessage(location, version);
        return false;
    }
    if (version == schemaVersion)
        return true;
    // Two programs that open a new PostgreSQL store at once take turns. The lock is taken
    // before the transaction begins: a transaction that began before the other's commit would
    // not see the tables it made, and would make them again.
    if (postgres &&
        !execute(db, QStringLiteral("SELECT pg_advisory_lock(%1)").arg(migrationLockKey), &problem))
        return failed(problem);
    const struct Unlock {
        QSqlDatabase& db;
        bool postgres;
        ~Unlock() {
            if (postgres)
                execute(db, QStringLiteral("SELECT pg_advisory_unlock(%1)").arg(migrationLockKey),
                        nullptr);
        }
    } unlock{db, postgres};
    // SQLite's programs take turns at its write lock.
    if (!postgres &&
        !execute(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(sqliteMigrationWaitMs),
                 &problem))
        return failed(problem);
    const bool begun = execute(
        db, postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"), &problem);
    // The writes after it wait for their turn as long as any other.
    if (!postgres)
        execute(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(sqliteBusyTimeoutMs), nullptr);
    if (!begun)
        return failed(problem);
    const auto rollBack = [&](const QString& what) {
        execute(db, QStringLiteral("ROLLBACK"), nullptr);
        return failed(what);
    };
    // Another program may have migrated it meanwhile.
    version = storedSchemaVersion(db, postgres);
    if (version < 0)
        return rollBack(QStringLiteral("cannot read its schema version"));
    if (version > schemaVersion) {
        execute(db, QStringLiteral("ROLLBACK"), nullptr);
        if (error)
            *error = newerMessage(location, version);
        return false;
    }
    if (version == 0 &&
        !execute(db,
                 QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version ("
                                "version INTEGER NOT NULL, applied_at TEXT NOT NULL)"),
                 &problem))
        return rollBack(problem);
    for (const Migration& migration : migrations(postgres)) {
        if (migration.version <= version)
            continue;
        for (const QString& sql : migration.statements)
            if (!execute(db, sql, &problem))
                return rollBack(problem);
        QSqlQuery insert(db);
        insert.prepare(
            QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (?, ?)"));
        insert.bindValue(0, migration.version);
        insert.bindValue(1, wallTime(QDateTime::currentDateTime()));
        if (!insert.exec())
            return rollBack(oneLineCause(insert.lastError()));
    }
    if (!execute(db, QStringLiteral("COMMIT"), &problem))
        return rollBack(problem);
    return true;
}

// Several programs that make a new store at once each switch it to WAL. SQLite tells all but
// one of them at once that it is locked, without waiting for it as for any other lock (that
// could deadlock): they try again until a write would have given up waiting.
bool switchToWal(QSqlDatabase& db, QString* problem) {
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QSqlQuery wal(db);
        if (wal.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return true;
        const bool locked = wal.lastError().nativeErrorCode() == QLatin1String("5"); // SQLITE_BUSY
        if (!locked || waited.hasExpired(sqliteBusyTimeoutMs)) {
            *problem = oneLineCause(wal.lastError());
            return false;
        }
        wal.finish();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// SQLite's query planner needs the sizes of the indexes to look a node's values up through
// its reads rather than through every node's. They are measured again whenever the archive's
// periods have more than doubled since they were last: a year of a fleet costs seconds then, but
// only a few times over the store's life. PostgreSQL keeps its own.
bool refreshStatistics(QSqlDatabase& db, QString* problem) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT coalesce(max(id), 0) FROM archive_records")) ||
        !query.next()) {
        *problem = oneLineCause(query.lastError());
        return false;
    }
    const qint64 rows = query.value(0).toLongLong();
    query.finish();
    qint64 measured = 0; // none yet: no statistics table, or no row for the index
    // The newest of the indexes: a store brought up to date has none for it yet.
    if (query.exec(QStringLiteral("SELECT stat FROM sqlite_stat1 WHERE idx = "
                                  "'archive_records_node'")) &&
        query.next())
        measured = query.value(0).toString().section(u' ', 0, 0).toLongLong();
    query.finish();
    if (rows == 0 || rows <= 2 * measured)
        return true;
    return execute(db, QStringLiteral("ANALYZE"), problem);
}

} // namespace

ReadingsStore::ReadingsStore(StoreLocation location, QString connectionName)
    : where(std::move(location)), connection(std::move(connectionName)) {}

// Qt wants no query or handle left on a connection when it is removed. So the prepared statements
// go first, then the local handle at the end of the inner block, and the connection last.
ReadingsStore::~ReadingsStore() {
    statements.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

// `false` keeps Qt from opening a closed connection by itself, so the caller can test `isOpen` and
// report it.
QSqlDatabase ReadingsStore::database() const {
    return QSqlDatabase::database(connection, false);
}

std::unique_ptr<ReadingsStore> ReadingsStore::open(const StoreLocation& location, QString* error,
                                                   OpenMode mode) {
    const bool readOnly = mode == OpenMode::ReadOnly;
    static std::atomic<int> opened{0};
    const bool postgres = isPostgres(location);
    const auto failed = [&](const QString& what) {
        if (error)
            *error = QStringLiteral("cannot open the readings store %1: %2")
                         .arg(location.display(), what);
        return nullptr;
    };
    const QString driver = postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
    if (!QSqlDatabase::isDriverAvailable(driver))
        return failed(QStringLiteral("Qt's %1 driver is not installed (Debian package %2)")
                          .arg(driver, postgres ? QStringLiteral("libqt6sql6-psql")
                                                : QStringLiteral("libqt6sql6-sqlite")));
    if (!postgres && readOnly && !QFileInfo(location.sqlitePath).isFile())
        return failed(QStringLiteral("no such file"));
    if (!postgres && !readOnly) {
        const QString folder = QFileInfo(location.sqlitePath).absolutePath();
        if (!QDir().mkpath(folder))
            return failed(QStringLiteral("cannot create the folder %1").arg(folder));
    }
    const QString name = QStringLiteral("vq530_store_%1").arg(++opened);
    std::unique_ptr<ReadingsStore> store(new ReadingsStore(location, name));
    QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
    if (postgres) {
        if (!location.host.isEmpty())
            db.setHostName(location.host);
        if (location.port > 0)
            db.setPort(location.port);
        if (!location.user.isEmpty())
            db.setUserName(location.user);
        if (!location.database.isEmpty())
            db.setDatabaseName(location.database);
        QString options = location.connectOptions;
        if (!options.contains(QLatin1String("connect_timeout=")))
            options += (options.isEmpty() ? QString() : QStringLiteral(";")) +
                       QStringLiteral("connect_timeout=10");
        db.setConnectOptions(options);
    } else {
        db.setDatabaseName(location.sqlitePath);
        db.setConnectOptions(
            QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1%2")
                .arg(sqliteBusyTimeoutMs)
                .arg(readOnly ? QStringLiteral(";QSQLITE_OPEN_READONLY") : QString()));
    }
    if (!db.open())
        return failed(oneLineCause(db.lastError()));
    // Every connection, a reading one too: the last to close would take the files away.
    if (!postgres)
        keepWalFiles(db);
    QString problem;
    if (readOnly) {
        if (postgres &&
            !execute(db, QStringLiteral("SET default_transaction_read_only = on"), &problem))
            return failed(problem);
        QSqlError unread;
        const int version = storedSchemaVersion(db, postgres, &unread);
        if (version < 0)
            return failed(oneLineCause(unread) + QStringLiteral(" (reading its schema version)"));
        if (version > schemaVersion) {
            if (error)
                *error = newerMessage(location, version);
            return nullptr;
        }
        if (version == 0)
            return failed(QStringLiteral("it holds no readings (no schema of these programs); "
                                         "it is left unchanged"));
        if (version < schemaVersion)
            return failed(
                QStringLiteral("it was made by an older version of the programs (schema version "
                               "%1; this program reads version %2); it is left unchanged. "
                               "Writing to it once with vq530read or flowarc brings it up to "
                               "date.")
                    .arg(version)
                    .arg(schemaVersion));
        return store;
    }
    if (postgres) {
        if (!execute(db, QStringLiteral("SET client_min_messages TO warning"), &problem))
            return failed(problem);
    } else {
        // Read the version before anything could change the file: a newer store stays as it is.
        QSqlError unread;
        const int version = storedSchemaVersion(db, false, &unread);
        if (version < 0)
            return failed(oneLineCause(unread));
        if (version > schemaVersion) {
            if (error)
                *error = newerMessage(location, version);
            return nullptr;
        }
        if (!switchToWal(db, &problem))
            return failed(problem);
        if (!execute(db, QStringLiteral("PRAGMA foreign_keys = ON"), &problem) ||
            !execute(db, QStringLiteral("PRAGMA synchronous = NORMAL"), &problem))
            return failed(problem);
    }
    if (!migrate(db, location, error))
        return nullptr;
    if (!postgres && !refreshStatistics(db, &problem))
        return failed(problem);
    return store;
}

WriteOutcome ReadingsStore::write(const MeterRead& read) {
    return write(QList<MeterRead>{read});
}

// All reads go in or none does. The first failure stops the loop, rolls back what the earlier
// reads wrote and sets the counts back to 0. An empty list commits an empty transaction and is
// reported as ok.
WriteOutcome ReadingsStore::write(const QList<MeterRead>& reads) {
    WriteOutcome outcome;
    QSqlDatabase db = database();
    if (!db.isOpen()) {
        outcome.error = QStringLiteral("the store is not open");
        return outcome;
    }
    QString problem;
    if (!execute(db,
                 isPostgres(where) ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
                 &problem)) {
        outcome.error = problem;
        return outcome;
    }
    if (!statements)
        statements = std::make_unique<WriteStatements>(db);
    statements->error.clear();
    bool written = true;
    for (const MeterRead& read : reads)
        if (!(written = writeAll(read, outcome, *statements)))
            break;
    if (!written)
        outcome.error =
            statements->error.isEmpty() ? QStringLiteral("unknown error") : statements->error;
    // A COMMIT that fails writes its cause into `outcome.error` and falls through to the same
    // clean-up as a failed read.
    if (written && execute(db, QStringLiteral("COMMIT"), &outcome.error)) {
        outcome.ok = true;
        return outcome;
    }
    // The order matters: the transaction has to end before the statements are released. The next
    // write prepares them anew.
    execute(db, QStringLiteral("ROLLBACK"), nullptr);
    statements.reset();
    outcome.valuesStored = outcome.valuesKept = outcome.valuesUnplaced = 0;
    return outcome;
}

namespace {

// A period's place in its meter's rows, and a value's in its period's.
QString periodKey(const QString& kind, const QString& start) {
    return kind + u'\x1f' + start;
}
QString valueKey(qint64 recordId, int channel, const QString& quantity) {
    return QString::number(recordId) + u'\x1f' + QString::number(channel) + u'\x1f' + quantity;
}

// A value whose row was there before: an unanswered value never replaces anything; an answer
// replaces an answer only when it is not older, and an unchanged answer stays as it was (only
// its read moves on when it was first read before its period ended). The replaced answer goes
// to the history.
bool replaceExisting(const PlacedValue& value, PlacedPeriod& period, const QVariant& readId,
                     const QString& started, WriteOutcome& outcome, WriteStatements& st) {
    if (!st.findValue.run({period.id, value.channel, value.quantity}))
        return false;
    if (!st.findValue.query.next()) {
        st.error = QStringLiteral("a stored value could not be found again");
        return false;
    }
    const QVariant oldValue = st.findValue.query.value(0);
    const bool oldAnswered = st.findValue.query.value(1).toBool();
    const qlonglong oldRead = st.findValue.query.value(2).toLongLong();
    const QString oldStarted = st.findValue.query.value(3).toString();
    const unsigned oldFlags = records::flagsFromNames(st.findValue.query.value(4).toString());
    st.findValue.query.finish();
    const QVariant& number = value.number;
    const bool sameAnswer = oldAnswered && oldValue.isNull() == number.isNull() &&
                            (number.isNull() || oldValue.toDouble() == number.toDouble());
    // The same answer once its period is over makes a figure first read before its end (a day
    // not closed yet, by the PC's clock or by a meter's clock that is behind) a final one: the
    // value stays, its read and flags become the later read's.
    const bool endedSince = (oldStarted < period.end && period.end <= started) ||
                            ((oldFlags & records::AfterMeterClock) &&
                             !(records::flagsFromNames(value.flags) & records::AfterMeterClock) &&
                             oldStarted <= started);
    const bool nowFinal = sameAnswer && value.answered && endedSince;
    const QVariantList replacement{value.unit,  number,    true,          readId,
                                   value.flags, period.id, value.channel, value.quantity};
    if (nowFinal) {
        ++outcome.valuesKept;
        period.written = true;
        return st.replaceValue.run(replacement);
    }
    if (!value.answered || (oldAnswered && started < oldStarted) || sameAnswer) {
        ++outcome.valuesKept;
        return true;
    }
    if (oldAnswered &&
        !st.keepHistory.run({period.id, value.channel, value.quantity, oldValue, oldRead, readId}))
        return false;
    if (!st.replaceValue.run(replacement))
        return false;
    period.written = true;
    ++outcome.valuesStored;
    return true;
}

// Gives each period its row's id, inserting the rows of the new ones in batches; the ones the
// meter had already are looked up one by one.
bool placePeriodsThroughQt(QList<PlacedPeriod>& periods, const QVariant& meterId,
                           const QVariant& readId, const QVariant& nodeId, WriteStatements& st) {
    for (qsizetype first = 0; first < periods.size();) {
        const int rows = static_cast<int>(
            std::min<qsizetype>(st.insertRecords.rowsPerBatch(), periods.size() - first));
        Statement* insert = st.insertRecords.forRows(rows);
        if (!insert)
            return false;
        QSqlQuery& q = insert->query;
        int column = 0;
        for (int i = 0; i < rows; ++i) {
            const PlacedPeriod& period = periods[first + i];
            q.bindValue(column++, meterId);
            q.bindValue(column++, period.kind);
            q.bindValue(column++, period.start);
            q.bindValue(column++, period.end);
            q.bindValue(column++, readId);
            q.bindValue(column++, nodeId);
        }
        if (!insert->exec())
            return false;
        std::unordered_map<QString, qint64> inserted;
        while (q.next())
            inserted.emplace(periodKey(q.value(1).toString(), q.value(2).toString()),
                             q.value(0).toLongLong());
        q.finish();
        for (int i = 0; i < rows; ++i) {
            PlacedPeriod& period = periods[first + i];
            const auto found = inserted.find(periodKey(period.kind, period.start));
            period.isNew = found != inserted.end();
            if (period.isNew) {
                period.id = found->second;
                inserted.erase(found);
                continue;
            }
            const auto id = st.findRecord.single({meterId, period.kind, period.start});
            if (!id)
                return false;
            period.id = id->toLongLong();
        }
        if (!inserted.empty()) {
            st.error = QStringLiteral("the store gave back a period it was not given");
            return false;
        }
        first += rows;
    }
    return true;
}

// Inserts the rows of a batch whose keys are new in one statement; the values whose row was
// there already go to `existing`.
bool insertNewThroughQt(std::span<const PlacedValue> batch, QList<PlacedPeriod>& periods,
                        const QVariant& readId, QList<const PlacedValue*>& existing,
                        WriteStatements& st) {
    Statement* insert = st.insertValues.forRows(static_cast<int>(batch.size()));
    if (!insert)
        return false;
    QSqlQuery& q = insert->query;
    int column = 0;
    for (const PlacedValue& value : batch) {
        q.bindValue(column++, periods[value.period].id);
        q.bindValue(column++, value.channel);
        q.bindValue(column++, value.quantity);
        q.bindValue(column++, value.unit);
        q.bindValue(column++, value.number);
        q.bindValue(column++, value.answered);
        q.bindValue(column++, readId);
        q.bindValue(column++, value.flags);
    }
    if (!insert->exec())
        return false;
    std::unordered_set<QString> inserted;
    while (q.next())
        inserted.insert(
            valueKey(q.value(0).toLongLong(), q.value(1).toInt(), q.value(2).toString()));
    q.finish();
    // A value given twice in one read: its first row is the new one, the next ones are
    // compared with it as with a row that was there before.
    for (const PlacedValue& value : batch) {
        PlacedPeriod& period = periods[value.period];
        if (inserted.erase(valueKey(period.id, value.channel, value.quantity)) != 1)
            existing << &value;
        else if (!period.isNew)
            period.written = true;
    }
    if (!inserted.empty()) {
        st.error = QStringLiteral("the store gave back a value it was not given");
        return false;
    }
    return true;
}

// The same a row at a time through SQLite's own API, which tells of each row whether it went in.
bool insertNewThroughSqlite(std::span<const PlacedValue> batch, QList<PlacedPeriod>& periods,
                            const QVariant& readId, QList<const PlacedValue*>& existing,
                            WriteStatements& st) {
    for (const PlacedValue& value : batch) {
        PlacedPeriod& period = periods[value.period];
        const std::optional<bool> inserted =
            st.sqliteValues->insertNew(period.id, readId.toLongLong(), value, st.error);
        if (!inserted)
            return false;
        if (!*inserted)
            existing << &value;
        else if (!period.isNew)
            period.written = true;
    }
    return true;
}

} // namespace

bool ReadingsStore::writeAll(const MeterRead& read, WriteOutcome& outcome, WriteStatements& st) {
    QSqlDatabase db = database();
    const QString started = wallTime(read.started);
    const int offset = read.started.offsetFromUtc();

    QVariant meterId = QVariant(QMetaType::fromType<qlonglong>());
    if (read.serial) {
        const auto id = st.meter.single({serialText(*read.serial), started, started});
        if (!id)
            return false;
        meterId = id->toLongLong();
    }
    const auto nodeId = st.node.single(
        {read.node, text(read.nodeName), text(read.nodePhone), meterId, started, started});
    if (!nodeId)
        return false;
    const auto readIdValue = st.insertRead.single(
        {started, offset, text(read.program),
         read.call ? QStringLiteral("call") : QStringLiteral("line"), *nodeId, meterId,
         read.failures.isEmpty() ? QStringLiteral("ok") : QStringLiteral("failed"),
         text(read.failures.join(QStringLiteral("; "))), text(read.reportStamp),
         optionalInt(read.requests), optionalInt(read.retries), optionalInt(read.timeouts)});
    if (!readIdValue)
        return false;
    const QVariant readId = readIdValue->toLongLong();

    // Current values and the archive values that have a place (a meter and a period), under
    // their periods in the order they come.
    QList<const records::ValueRecord*> current;
    QList<PlacedValue> placed;
    QList<PlacedPeriod> periods;
    std::unordered_map<QString, int> periodIndex;
    placed.reserve(read.values.size());
    // The values of one period come together: its times are turned into text once, as every
    // turn of a local time asks the C library for the time zone again.
    const records::ValueRecord* lastPeriod = nullptr;
    const std::optional<QDateTime> meterClock =
        read.clock ? read.clock->meterTime : std::optional<QDateTime>();
    int period = 0;
    records::PeriodFacts periodFacts;
    for (const records::ValueRecord& value : read.values) {
        if (value.kind == records::RecordKind::Current) {
            current << &value;
            continue;
        }
        if (meterId.isNull() || !value.period.isValid()) {
            ++outcome.valuesUnplaced;
            continue;
        }
        // Compared as wall times, which needs no turn of the zone.
        if (!lastPeriod || lastPeriod->kind != value.kind ||
            lastPeriod->period.timeSpec() != value.period.timeSpec() ||
            lastPeriod->period.date() != value.period.date() ||
            lastPeriod->period.time() != value.period.time()) {
            periodFacts = records::periodFacts(value, meterClock);
            PlacedPeriod next{archiveKind(value.kind), wallTime(value.period),
                              wallTime(periodFacts.end)};
            // A period the read gave before, further back, keeps its one row.
            const auto [known, isNew] =
                periodIndex.emplace(periodKey(next.kind, next.start), periods.size());
            if (isNew)
                periods << std::move(next);
            period = known->second;
            lastPeriod = &value;
        }
        const unsigned flags = records::valueFlags(value, periodFacts);
        placed << PlacedValue{period,
                              value.channel,
                              records::quantityName(value.quantity),
                              records::unitName(value.quantity),
                              storedValue(value.value, value.answered),
                              value.answered,
                              flags ? records::flagNames(flags) : QStringLiteral("")};
    }

    for (qsizetype first = 0; first < current.size();) {
        const int rows = static_cast<int>(
            std::min<qsizetype>(st.insertCurrent.rowsPerBatch(), current.size() - first));
        Statement* insert = st.insertCurrent.forRows(rows);
        if (!insert)
            return false;
        int column = 0;
        for (int i = 0; i < rows; ++i) {
            const records::ValueRecord& value = *current[first + i];
            QSqlQuery& q = insert->query;
            q.bindValue(column++, readId);
            q.bindValue(column++,
                        value.period.isValid() ? QVariant(wallTime(value.period)) : nullText());
            q.bindValue(column++, value.channel);
            q.bindValue(column++, records::quantityName(value.quantity));
            q.bindValue(column++, records::unitName(value.quantity));
            q.bindValue(column++, storedValue(value.value, value.answered));
            q.bindValue(column++, value.answered);
        }
        if (!insert->exec())
            return false;
        first += rows;
    }

    // The periods' rows first, then each batch of their values goes in as new rows where there
    // were none; the rows that were there already are compared one by one. A period that was
    // there names the read that last wrote one of its values, and that read's node.
    if (st.sqliteValues) {
        for (PlacedPeriod& each : periods)
            if (!st.sqliteValues->placePeriod(meterId.toLongLong(), readId.toLongLong(),
                                              nodeId->toLongLong(), each, st.error))
                return false;
    } else if (!placePeriodsThroughQt(periods, meterId, readId, *nodeId, st)) {
        return false;
    }
    int written = 0;
    QList<const PlacedValue*> existing;
    for (qsizetype first = 0; first < placed.size();) {
        const int rows = static_cast<int>(
            std::min<qsizetype>(st.insertValues.rowsPerBatch(), placed.size() - first));
        existing.clear();
        const std::span<const PlacedValue> batch(placed.constData() + first, rows);
        if (!(st.sqliteValues ? insertNewThroughSqlite(batch, periods, readId, existing, st)
                              : insertNewThroughQt(batch, periods, readId, existing, st)))
            return false;
        outcome.valuesStored += rows - static_cast<int>(existing.size());
        for (const PlacedValue* value : existing)
            if (!replaceExisting(*value, periods[value->period], readId, started, outcome, st))
                return false;
        written += rows;
        first += rows;
        if (afterBatch)
            afterBatch(db, written);
    }
    for (const PlacedPeriod& each : periods)
        if (each.written && !st.touchRecord.run({each.end, readId, *nodeId, each.id}))
            return false;

    for (qsizetype first = 0; first < read.parameters.size();) {
        const int rows = static_cast<int>(
            std::min<qsizetype>(st.insertParameter.rowsPerBatch(), read.parameters.size() - first));
        Statement* insert = st.insertParameter.forRows(rows);
        if (!insert)
            return false;
        int column = 0;
        for (int i = 0; i < rows; ++i) {
            const records::ParameterRecord& parameter = read.parameters[first + i];
            QSqlQuery& q = insert->query;
            q.bindValue(column++, readId);
            q.bindValue(column++, parameter.index);
            q.bindValue(column++, text(parameter.name.trimmed()));
            q.bindValue(column++, parameter.channel);
            q.bindValue(column++, storedValue(parameter.value, parameter.answered));
            q.bindValue(column++, parameter.answered);
        }
        if (!insert->exec())
            return false;
        first += rows;
    }
    if (read.clock) {
        const records::ClockRecord& clock = *read.clock;
        const QDateTime pc = clock.pcTime.isValid() ? clock.pcTime : read.started;
        if (!st.insertClock.run({readId, wallTime(pc),
                                 clock.meterTime && clock.meterTime->isValid()
                                     ? QVariant(wallTime(*clock.meterTime))
                                     : nullText(),
                                 pc.offsetFromUtc(), clock.answered}))
            return false;
    }
    return true;
}

} // namespace store
