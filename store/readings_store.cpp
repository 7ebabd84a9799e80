#include "store/readings_store.h"

#include "store/schema.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cmath>

namespace store {
namespace {

constexpr int sqliteBusyTimeoutMs = 10000;
// Serialises the migrations of several programs that open one PostgreSQL store at once.
constexpr int migrationLockKey = 530530;

bool isPostgres(const StoreLocation& location) {
    return location.engine == StoreLocation::Engine::Postgres;
}

QString cause(const QSqlError& error) {
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// Runs a statement without parameters; false and the cause in `error` when it fails.
bool execute(QSqlDatabase& db, const QString& sql, QString* error) {
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    if (error)
        *error = cause(query.lastError());
    return false;
}

QVariant nullDouble() {
    return QVariant(QMetaType::fromType<double>());
}
QVariant nullInt() {
    return QVariant(QMetaType::fromType<int>());
}
QVariant nullText() {
    return QVariant(QMetaType::fromType<QString>());
}

QVariant storedValue(double value, bool answered) {
    return answered && std::isfinite(value) ? QVariant(value) : nullDouble();
}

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
            error = cause(query.lastError());
    }

    bool run(const QVariantList& values) {
        if (!prepared)
            return false;
        for (int i = 0; i < values.size(); ++i)
            query.bindValue(i, values[i]);
        if (query.exec())
            return true;
        error = cause(query.lastError());
        return false;
    }

    // Runs a statement that returns one row and gives its first column.
    std::optional<QVariant> single(const QVariantList& values) {
        if (!run(values))
            return std::nullopt;
        if (!query.next()) {
            error = QStringLiteral("a statement returned no row");
            query.finish();
            return std::nullopt;
        }
        QVariant value = query.value(0);
        query.finish();
        return value;
    }

    QSqlQuery query;
    QString& error;
    bool prepared = false;
};

} // namespace

// Every statement of a write, prepared before its first row and released after its end.
struct WriteStatements {
    WriteStatements(QSqlDatabase& db, QString& error)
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
          insertValue(
              db,
              QStringLiteral(
                  "INSERT INTO archive_values (meter_id, kind, period_start, period_end, "
                  "channel, quantity, unit, value, answered, read_id) VALUES (?, ?, ?, ?, ?, "
                  "?, ?, ?, ?, ?) ON CONFLICT (meter_id, kind, period_start, channel, "
                  "quantity) DO NOTHING"),
              error),
          findValue(db,
                    QStringLiteral(
                        "SELECT v.id, v.value, v.answered, v.read_id, r.started FROM "
                        "archive_values v JOIN reads r ON r.id = v.read_id WHERE v.meter_id = ? "
                        "AND v.kind = ? AND v.period_start = ? AND v.channel = ? AND v.quantity = "
                        "?"),
                    error),
          keepHistory(db,
                      QStringLiteral("INSERT INTO value_history (value_id, value, read_id, "
                                     "replaced_by) VALUES (?, ?, ?, ?)"),
                      error),
          replaceValue(db,
                       QStringLiteral("UPDATE archive_values SET period_end = ?, unit = ?, "
                                      "value = ?, answered = ?, read_id = ? WHERE id = ?"),
                       error),
          insertCurrent(db,
                        QStringLiteral("INSERT INTO current_values (read_id, read_time, "
                                       "channel, quantity, unit, value, answered) VALUES (?, "
                                       "?, ?, ?, ?, ?, ?)"),
                        error),
          insertParameter(db,
                          QStringLiteral("INSERT INTO parameter_values (read_id, idx, name, "
                                         "channel, value, answered) VALUES (?, ?, ?, ?, ?, ?)"),
                          error),
          insertClock(db,
                      QStringLiteral("INSERT INTO clock_readings (read_id, pc_time, "
                                     "meter_time, utc_offset, answered) VALUES (?, ?, ?, "
                                     "?, ?)"),
                      error) {}
    Statement meter;
    Statement node;
    Statement insertRead;
    Statement insertValue;
    Statement findValue;
    Statement keepHistory;
    Statement replaceValue;
    Statement insertCurrent;
    Statement insertParameter;
    Statement insertClock;
};

namespace {

// Text as a bound value: never NULL, an empty text stays an empty text.
QString text(const QString& value) {
    return value.isNull() ? QStringLiteral("") : value;
}

QString archiveKind(records::RecordKind kind) {
    return records::kindName(kind);
}

} // namespace

QString serialText(double serial) {
    if (std::isfinite(serial) && serial == std::trunc(serial) && std::fabs(serial) < 1e15)
        return QString::number(static_cast<qint64>(serial));
    return QString::number(serial, 'g', QLocale::FloatingPointShortest);
}

QString wallTime(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

int storedSchemaVersion(QSqlDatabase& db, bool postgres) {
    QSqlQuery query(db);
    const QString exists = postgres
                               ? QStringLiteral("SELECT to_regclass('schema_version') IS NOT NULL")
                               : QStringLiteral("SELECT count(*) > 0 FROM sqlite_master "
                                                "WHERE type = 'table' AND name = 'schema_version'");
    if (!query.exec(exists) || !query.next())
        return -1;
    if (!query.value(0).toBool())
        return 0;
    query.finish();
    if (!query.exec(QStringLiteral("SELECT max(version) FROM schema_version")) || !query.next())
        return -1;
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
    int version = storedSchemaVersion(db, postgres);
    if (version < 0)
        return failed(cause(db.lastError().isValid() ? db.lastError() : QSqlError()) +
                      QStringLiteral(" (reading its schema version)"));
    if (version > schemaVersion) {
        if (error)
            *error = newerMessage(location, version);
        return false;
    }
    if (version == schemaVersion)
        return true;
    if (!execute(db, postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"),
                 &problem))
        return failed(problem);
    const auto rollBack = [&](const QString& what) {
        execute(db, QStringLiteral("ROLLBACK"), nullptr);
        return failed(what);
    };
    if (postgres &&
        !execute(db, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(migrationLockKey),
                 &problem))
        return rollBack(problem);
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
            return rollBack(cause(insert.lastError()));
    }
    if (!execute(db, QStringLiteral("COMMIT"), &problem))
        return rollBack(problem);
    return true;
}

} // namespace

ReadingsStore::ReadingsStore(StoreLocation location, QString connectionName)
    : where(std::move(location)), connection(std::move(connectionName)) {}

ReadingsStore::~ReadingsStore() {
    {
        QSqlDatabase db = QSqlDatabase::database(connection, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connection);
}

QSqlDatabase ReadingsStore::database() const {
    return QSqlDatabase::database(connection, false);
}

std::unique_ptr<ReadingsStore> ReadingsStore::open(const StoreLocation& location, QString* error) {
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
    if (!postgres) {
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
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sqliteBusyTimeoutMs));
    }
    if (!db.open())
        return failed(cause(db.lastError()));
    QString problem;
    if (postgres) {
        if (!execute(db, QStringLiteral("SET client_min_messages TO warning"), &problem))
            return failed(problem);
    } else {
        // Read the version before anything could change the file: a newer store stays as it is.
        const int version = storedSchemaVersion(db, false);
        if (version < 0) {
            QSqlQuery probe(db);
            probe.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
            return failed(cause(probe.lastError()));
        }
        if (version > schemaVersion) {
            if (error)
                *error = newerMessage(location, version);
            return nullptr;
        }
        QSqlQuery wal(db);
        if (!wal.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
            return failed(cause(wal.lastError()));
        wal.finish();
        if (!execute(db, QStringLiteral("PRAGMA foreign_keys = ON"), &problem) ||
            !execute(db, QStringLiteral("PRAGMA synchronous = NORMAL"), &problem))
            return failed(problem);
    }
    if (!migrate(db, location, error))
        return nullptr;
    return store;
}

WriteOutcome ReadingsStore::write(const MeterRead& read) {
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
    {
        // The statements are released after the transaction's end, as PostgreSQL refuses to
        // release them inside a failed one.
        WriteStatements statements(db, outcome.error);
        if (writeAll(read, outcome, statements) &&
            execute(db, QStringLiteral("COMMIT"), &outcome.error)) {
            outcome.ok = true;
            return outcome;
        }
        execute(db, QStringLiteral("ROLLBACK"), nullptr);
    }
    outcome.valuesStored = outcome.valuesKept = 0;
    return outcome;
}

bool ReadingsStore::writeAll(const MeterRead& read, WriteOutcome& outcome, WriteStatements& st) {
    QSqlDatabase db = database();
    QString& error = outcome.error;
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
    const qlonglong readId = readIdValue->toLongLong();

    int written = 0;
    for (const records::ValueRecord& value : read.values) {
        const QString quantity = records::quantityName(value.quantity);
        const QString unit = records::unitName(value.quantity);
        const QVariant number = storedValue(value.value, value.answered);
        if (value.kind == records::RecordKind::Current) {
            if (!st.insertCurrent.run(
                    {readId, value.period.isValid() ? QVariant(wallTime(value.period)) : nullText(),
                     value.channel, quantity, unit, number, value.answered}))
                return false;
            continue;
        }
        if (meterId.isNull() || !value.period.isValid()) {
            ++outcome.valuesUnplaced;
            continue;
        }
        const QString kind = archiveKind(value.kind);
        const QString periodStart = wallTime(value.period);
        const QString periodEnd = wallTime(value.periodEnd());
        if (!st.insertValue.run({meterId, kind, periodStart, periodEnd, value.channel, quantity,
                                 unit, number, value.answered, readId}))
            return false;
        if (st.insertValue.query.numRowsAffected() == 1) {
            ++outcome.valuesStored;
        } else {
            if (!st.findValue.run({meterId, kind, periodStart, value.channel, quantity}))
                return false;
            if (!st.findValue.query.next()) {
                error = QStringLiteral("a stored value could not be found again");
                return false;
            }
            const qlonglong valueId = st.findValue.query.value(0).toLongLong();
            const QVariant oldValue = st.findValue.query.value(1);
            const bool oldAnswered = st.findValue.query.value(2).toBool();
            const qlonglong oldRead = st.findValue.query.value(3).toLongLong();
            const QString oldStarted = st.findValue.query.value(4).toString();
            st.findValue.query.finish();
            // An unanswered value never replaces anything; an answer replaces an answer
            // only when it is not older, and an unchanged answer stays as it was.
            const bool sameAnswer = oldAnswered && oldValue.isNull() == number.isNull() &&
                                    (number.isNull() || oldValue.toDouble() == number.toDouble());
            if (!value.answered || (oldAnswered && started < oldStarted) || sameAnswer) {
                ++outcome.valuesKept;
            } else {
                if (oldAnswered && !st.keepHistory.run({valueId, oldValue, oldRead, readId}))
                    return false;
                if (!st.replaceValue.run({periodEnd, unit, number, true, readId, valueId}))
                    return false;
                ++outcome.valuesStored;
            }
        }
        ++written;
        if (afterValue)
            afterValue(db, written);
    }

    for (const records::ParameterRecord& parameter : read.parameters)
        if (!st.insertParameter.run(
                {readId, parameter.index, text(parameter.name.trimmed()), parameter.channel,
                 storedValue(parameter.value, parameter.answered), parameter.answered}))
            return false;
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
