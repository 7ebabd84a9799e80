// The SQLite engine's own speed under the store's schema, with neither Qt nor the store's writer
// between: the store's migrations run through SQLite's C API, the synthetic year written with
// prepared statements a row at a time, one transaction a night, and the README's queries
// stepped to their last row with every column read, as a client such as the sqlite3 shell reads
// them. store_bench's figures against these are what the writer and Qt add; --drop-index and
// --no-foreign-keys show what each index and the key checks cost the engine, and the night across
// nodes read from a table that already holds it joined and in order is the floor under any schema.
//
//   store_engine_bench --meters 500 --days 10
//   store_engine_bench --meters 500 --days 10 --drop-index archive_records_read

#include "bench/synthetic_year.h"
#include "store/schema.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <sqlite3.h>

namespace {

double cpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

bool run(sqlite3* db, const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql), message ? message : "?");
    sqlite3_free(message);
    return false;
}

class Prepared {
public:
    Prepared(sqlite3* db, const char* sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
            std::fprintf(stderr, "%s: %s\n", sql, sqlite3_errmsg(db));
    }
    ~Prepared() { sqlite3_finalize(statement); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    explicit operator bool() const { return statement != nullptr; }
    // The bytes stay with the caller until the statement has run.
    void text(int column, const QByteArray& value) {
        sqlite3_bind_text(statement, column, value.constData(), static_cast<int>(value.size()),
                          SQLITE_STATIC);
    }
    void integer(int column, sqlite3_int64 value) { sqlite3_bind_int64(statement, column, value); }
    void real(int column, double value) { sqlite3_bind_double(statement, column, value); }
    // Runs the statement to its end; false, naming the error, when it fails.
    bool step() {
        int result = SQLITE_ROW;
        while (result == SQLITE_ROW)
            result = sqlite3_step(statement);
        sqlite3_reset(statement);
        if (result == SQLITE_DONE)
            return true;
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        return false;
    }

private:
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
};

QByteArray wallTime(const QDateTime& time) {
    return time.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8();
}

// Every row to its end, every column read as its type gives it, as a client reads them; the
// best of five, in ms. `textBytes` counts the text read, so that no read can be left out.
double timeQuery(sqlite3* db, const QString& sql, int& rows, std::size_t& textBytes) {
    return synthetic_year::bestOfFiveMs([&] {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) !=
            SQLITE_OK) {
            std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
            return false;
        }
        rows = 0;
        textBytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ++rows;
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (sqlite3_column_type(statement, column) != SQLITE_TEXT) {
                    static_cast<void>(sqlite3_column_double(statement, column));
                    continue;
                }
                if (sqlite3_column_text(statement, column))
                    textBytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
            }
        }
        sqlite3_finalize(statement);
        return true;
    });
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Loads a synthetic year into the store's schema through SQLite's C API."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("meters"), QStringLiteral("Meters (default 2)."),
                      QStringLiteral("N"), QStringLiteral("2")});
    parser.addOption({QStringLiteral("days"), QStringLiteral("Nights (default 365)."),
                      QStringLiteral("N"), QStringLiteral("365")});
    parser.addOption({QStringLiteral("drop-index"),
                      QStringLiteral("Drop this index of the schema first; repeatable."),
                      QStringLiteral("NAME")});
    parser.addOption({QStringLiteral("no-foreign-keys"),
                      QStringLiteral("Leave the foreign keys unchecked, as SQLite's default is.")});
    parser.process(app);
    const int meters = std::max(1, parser.value(QStringLiteral("meters")).toInt());
    const int days = std::clamp(parser.value(QStringLiteral("days")).toInt(), 1, 365);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("engine.sqlite"));
    sqlite3* db = nullptr;
    // Opened as Qt's driver opens the store, without the lock that a connection shared between
    // threads takes on every call: with it, handing over a night's columns cost a third more.
    if (sqlite3_open_v2(path.toUtf8().constData(), &db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(path));
        return 1;
    }
    // The store's own settings.
    bool ok = run(db, QStringLiteral("PRAGMA journal_mode = WAL")) &&
              run(db, QStringLiteral("PRAGMA synchronous = NORMAL")) &&
              run(db, parser.isSet(QStringLiteral("no-foreign-keys"))
                          ? QStringLiteral("PRAGMA foreign_keys = OFF")
                          : QStringLiteral("PRAGMA foreign_keys = ON"));
    for (const store::Migration& migration : store::migrations(false))
        for (const QString& statement : migration.statements)
            ok = ok && run(db, statement);
    for (const QString& index : parser.values(QStringLiteral("drop-index")))
        ok = ok && run(db, QStringLiteral("DROP INDEX ") + index);
    if (!ok)
        return 1;

    Prepared meter(db, "INSERT INTO meters (id, serial, first_seen, last_seen) VALUES (?, ?, "
                       "'2023-01-01T00:00:00', '2023-01-01T00:00:00')");
    Prepared node(db, "INSERT INTO nodes (id, number, name, phone, meter_id, first_seen, "
                      "last_seen) VALUES (?, ?, ?, '', ?, '2023-01-01T00:00:00', "
                      "'2023-01-01T00:00:00')");
    Prepared read(db, "INSERT INTO reads (started, utc_offset, program, line, node_id, meter_id, "
                      "outcome, failures, report_stamp) VALUES (?, 0, 'store_engine_bench', "
                      "'call', ?, ?, 'ok', '', '')");
    Prepared record(db, "INSERT INTO archive_records (meter_id, kind, period_start, period_end, "
                        "read_id, node_id) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (meter_id, "
                        "kind, period_start) DO NOTHING");
    Prepared value(db, "INSERT INTO archive_values (record_id, channel, quantity, unit, value, "
                       "answered, read_id, flags) VALUES (?, ?, ?, ?, ?, 1, ?, '') ON CONFLICT "
                       "(record_id, channel, quantity) DO NOTHING");
    if (!meter || !node || !read || !record || !value)
        return 1;
    ok = run(db, QStringLiteral("BEGIN"));
    for (int m = 1; m <= meters && ok; ++m) {
        const QByteArray serial = QByteArray::number(100000 + m);
        const QByteArray name = QStringLiteral("node %1").arg(m).toUtf8();
        meter.integer(1, m);
        meter.text(2, serial);
        node.integer(1, m);
        node.integer(2, m);
        node.text(3, name);
        node.integer(4, m);
        ok = meter.step() && node.step();
    }
    ok = ok && run(db, QStringLiteral("COMMIT"));

    qint64 values = 0;
    double wall = 0;
    double cpu = 0;
    const QDate first(synthetic_year::year, 1, 1);
    // A night's rows as they are bound, made before the clock runs: the engine alone is timed.
    struct Row {
        QByteArray kind;
        QByteArray periodStart;
        QByteArray periodEnd;
        int channel;
        QByteArray quantity;
        QByteArray unit;
        double value;
    };
    struct Read {
        QByteArray started;
        QList<Row> rows;
    };
    QList<Read> night;
    for (int d = 0; d < days && ok; ++d) {
        night.clear();
        for (int m = 1; m <= meters; ++m) {
            const store::MeterRead meterRead = synthetic_year::night(m, first.addDays(d));
            Read read{wallTime(meterRead.started), {}};
            for (const records::ValueRecord& record : meterRead.values)
                read.rows << Row{records::kindName(record.kind).toUtf8(),
                                 wallTime(record.period),
                                 wallTime(record.periodEnd()),
                                 record.channel,
                                 records::quantityName(record.quantity).toUtf8(),
                                 records::unitName(record.quantity).toUtf8(),
                                 record.value};
            night << read;
        }
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = cpuSeconds();
        ok = run(db, QStringLiteral("BEGIN"));
        for (int m = 1; m <= meters && ok; ++m) {
            read.text(1, night[m - 1].started);
            read.integer(2, m);
            read.integer(3, m);
            ok = read.step();
            const sqlite3_int64 readId = sqlite3_last_insert_rowid(db);
            // A period's row before its values, which come together.
            const Row* period = nullptr;
            sqlite3_int64 recordId = 0;
            for (const Row& row : night[m - 1].rows) {
                if (!ok)
                    break;
                if (!period || period->kind != row.kind || period->periodStart != row.periodStart) {
                    record.integer(1, m);
                    record.text(2, row.kind);
                    record.text(3, row.periodStart);
                    record.text(4, row.periodEnd);
                    record.integer(5, readId);
                    record.integer(6, m); // meter m is behind node m
                    ok = record.step();
                    recordId = sqlite3_last_insert_rowid(db);
                    period = &row;
                }
                value.integer(1, recordId);
                value.integer(2, row.channel);
                value.text(3, row.quantity);
                value.text(4, row.unit);
                value.real(5, row.value);
                value.integer(6, readId);
                ok = ok && value.step();
                values += sqlite3_changes(db);
            }
        }
        ok = ok && run(db, QStringLiteral("COMMIT"));
        wall += static_cast<double>(timer.nsecsElapsed()) / 1e9;
        cpu += cpuSeconds() - cpuStart;
    }
    if (!ok)
        return 1;
    run(db, QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    std::printf("sqlite engine: %d meters x %d nights: %lld values, %.0f values/s (wall), %.0f "
                "values/s (CPU), %.1f bytes per value on disk\n",
                meters, days, static_cast<long long>(values), static_cast<double>(values) / wall,
                static_cast<double>(values) / cpu,
                static_cast<double>(QFileInfo(path).size()) / static_cast<double>(values));
    run(db, QStringLiteral("ANALYZE"));
    for (const auto& [name, sql] : synthetic_year::readmeQueries(first.addDays(days - 1))) {
        int rows = 0;
        std::size_t textBytes = 0;
        const double ms = timeQuery(db, sql, rows, textBytes);
        if (ms < 0)
            return 1;
        std::printf("sqlite engine: %s: %.2f ms (%d rows, %zu bytes of text)\n", name, ms, rows,
                    textBytes);
    }
    // The floor under any schema for the night across nodes: its rows already joined, kept in
    // the query's order, so that the engine only walks them and hands them over. A client that
    // reads every row of it cannot be faster than this.
    const QString lastNight = first.addDays(days - 1).toString(Qt::ISODate);
    const QString nextDay = first.addDays(days).toString(Qt::ISODate);
    if (!run(db,
             QStringLiteral("CREATE TABLE night_floor (node TEXT, serial TEXT, period_start "
                            "TEXT, channel INTEGER, quantity TEXT, value REAL, PRIMARY KEY "
                            "(node, period_start, channel, quantity, serial)) WITHOUT ROWID")) ||
        !run(db, QStringLiteral("INSERT INTO night_floor SELECT node, serial, period_start, "
                                "channel, quantity, value FROM readings WHERE kind = 'hour' AND "
                                "period_start >= '%1' AND period_start < '%2'")
                     .arg(lastNight, nextDay)))
        return 1;
    int rows = 0;
    std::size_t textBytes = 0;
    const double floorMs = timeQuery(db,
                                     QStringLiteral("SELECT node, serial, period_start, channel, "
                                                    "quantity, value FROM night_floor ORDER BY "
                                                    "node, period_start, channel, quantity"),
                                     rows, textBytes);
    if (floorMs < 0)
        return 1;
    std::printf("sqlite engine: the last night across nodes, already joined and in order: %.2f ms "
                "(%d rows, %zu bytes of text)\n",
                floorMs, rows, textBytes);
    sqlite3_close(db);
    return 0;
}
