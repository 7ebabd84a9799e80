// The readings store under a synthetic year: every night of a year for N meters (24 hours x 9
// values, the day's 9 and on the 1st the month's 9), one transaction per meter and night (or
// --batch N meter-nights per transaction), into SQLite and, given --postgres URL, PostgreSQL.
// Reports the load rate, the bytes per value on disk, and the time of the README's three
// queries.
//
//   store_bench                       # 2 meters: a quick look, under a minute
//   store_bench --meters 500 --postgres postgresql:///bench?host=/run/postgresql
//   store_bench --batch 500 --pragma cache_size=-65536   # a night per transaction

#include "bench/synthetic_year.h"
#include "platform/local_zone.h"
#include "store/readings_store.h"
#include "store/store_reader.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

using synthetic_year::night;
using synthetic_year::year;

// The best of five runs of `sql`, in milliseconds, and the rows it gave.
std::pair<double, int> timeQuery(store::ReadingsStore& db, const QString& sql) {
    int rows = 0;
    const double best = synthetic_year::bestOfFiveMs([&] {
        QSqlQuery query(db.database());
        query.setForwardOnly(true);
        if (!query.exec(sql)) {
            std::fprintf(stderr, "query failed: %s\n", qPrintable(query.lastError().text()));
            return false;
        }
        rows = 0;
        while (query.next())
            ++rows;
        return true;
    });
    return {best, rows};
}

// Bytes the store takes now, or -1 if PostgreSQL does not answer. The PostgreSQL figure covers the
// whole database with its indexes and catalogs, so runEngine uses the difference between two
// calls.
qint64 sizeOnDisk(store::ReadingsStore& db) {
    if (db.location().engine == store::StoreLocation::Engine::Sqlite) {
        // Moves the write-ahead log into the main file and empties it; otherwise recent pages
        // could sit in the log, next to older copies in the main file. A log that does not exist
        // counts as 0 bytes.
        QSqlQuery(db.database()).exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        return QFileInfo(db.location().sqlitePath).size() +
               QFileInfo(db.location().sqlitePath + QStringLiteral("-wal")).size();
    }
    QSqlQuery query(db.database());
    if (query.exec(QStringLiteral("SELECT pg_database_size(current_database())")) && query.next())
        return query.value(0).toLongLong();
    return -1;
}

struct Options {
    int meters = 2;
    int days = 365;
    int batch = 1;         // meter-nights per transaction
    QStringList pragmas;   // run on an SQLite store after it is opened
    bool skipLoad = false; // only the queries, on a store loaded before
};

bool runEngine(const QString& url, const Options& options) {
    const int meters = options.meters;
    const int days = options.days;
    QString error;
    const auto location = store::parseStoreLocation(url, &error);
    auto db = location ? store::ReadingsStore::open(*location, &error) : nullptr;
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    if (location->engine == store::StoreLocation::Engine::Sqlite)
        for (const QString& pragma : options.pragmas) {
            QSqlQuery query(db->database());
            if (!query.exec(QStringLiteral("PRAGMA ") + pragma)) {
                std::fprintf(stderr, "PRAGMA %s: %s\n", qPrintable(pragma),
                             qPrintable(query.lastError().text()));
                return false;
            }
        }
    const qint64 before = sizeOnDisk(*db);
    qint64 values = 0;
    qint64 nanoseconds = 0; // writing only: the records are made before the clock runs
    const QDate first(year, 1, 1);
    QList<store::MeterRead> day;
    for (int d = 0; d < days && !options.skipLoad; ++d) {
        day.clear();
        for (int meter = 1; meter <= meters; ++meter) {
            day << night(meter, first.addDays(d));
            values += day.last().values.size();
        }
        QElapsedTimer timer;
        timer.start();
        for (qsizetype from = 0; from < day.size(); from += options.batch) {
            const store::WriteOutcome outcome =
                options.batch == 1 ? db->write(day[from]) : db->write(day.mid(from, options.batch));
            if (!outcome.ok) {
                std::fprintf(stderr, "write failed: %s\n", qPrintable(outcome.error));
                return false;
            }
        }
        nanoseconds += timer.nsecsElapsed();
    }
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    const qint64 bytes = sizeOnDisk(*db) - before;
    const QString engine = location->engine == store::StoreLocation::Engine::Sqlite
                               ? QStringLiteral("sqlite")
                               : QStringLiteral("postgresql");
    if (!options.skipLoad)
        std::printf("%s: %d meters x %d nights, %d per transaction: %lld values in %.1f s = %.0f "
                    "values/s, %.1f bytes per value on disk\n",
                    qPrintable(engine), meters, days, options.batch, static_cast<long long>(values),
                    seconds, static_cast<double>(values) / seconds,
                    static_cast<double>(bytes) / static_cast<double>(values));
    // The queries as the next program to open the store meets them: opening it again brings
    // the query planner's statistics up to date.
    db.reset();
    QElapsedTimer reopening;
    reopening.start();
    db = store::ReadingsStore::open(*location, &error);
    if (!db) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    std::printf("%s: opening it again: %.0f ms\n", qPrintable(engine),
                static_cast<double>(reopening.nsecsElapsed()) / 1e6);
    // PostgreSQL's statistics come from its autovacuum, a little after a load; timed at once,
    // the queries would meet none and plan blind.
    if (location->engine == store::StoreLocation::Engine::Postgres &&
        !QSqlQuery(db->database()).exec(QStringLiteral("ANALYZE"))) {
        std::fprintf(stderr, "ANALYZE failed\n");
        return false;
    }
    const auto queries = synthetic_year::readmeQueries(first.addDays(days - 1));
    for (const auto& [name, sql] : queries) {
        const auto [ms, rows] = timeQuery(*db, sql);
        if (ms < 0)
            return false;
        std::printf("%s: %s: %.2f ms (%d rows)\n", qPrintable(engine), name, ms, rows);
    }
    // What the viewer asks first when it opens the store: its nodes and meters.
    qsizetype listed = 0;
    const double best = synthetic_year::bestOfFiveMs([&] {
        const auto meters = store::listMeters(db->database(), &error);
        if (!meters) {
            std::fprintf(stderr, "listing the meters failed: %s\n", qPrintable(error));
            return false;
        }
        listed = meters->size();
        return true;
    });
    if (best < 0)
        return false;
    std::printf("%s: the list of nodes and meters: %.2f ms (%lld rows)\n", qPrintable(engine), best,
                static_cast<long long>(listed));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // As vq530read writes.
    platform::pinLocalTimeZone();
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Loads a synthetic year into the store."));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("meters"), QStringLiteral("Meters (default 2)."),
                      QStringLiteral("N"), QStringLiteral("2")});
    parser.addOption({QStringLiteral("days"), QStringLiteral("Nights (default 365)."),
                      QStringLiteral("N"), QStringLiteral("365")});
    parser.addOption({QStringLiteral("postgres"),
                      QStringLiteral("Also load an empty PostgreSQL database."),
                      QStringLiteral("URL")});
    parser.addOption({QStringLiteral("batch"),
                      QStringLiteral("Meter-nights per transaction (default 1)."),
                      QStringLiteral("N"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("pragma"),
                      QStringLiteral("An SQLite PRAGMA to run first, as name=value; repeatable."),
                      QStringLiteral("P")});
    parser.addOption({QStringLiteral("queries-only"),
                      QStringLiteral("Load nothing: only time the queries on the given stores.")});
    parser.addOption({QStringLiteral("sqlite"),
                      QStringLiteral("The SQLite file (default: one in a temporary folder)."),
                      QStringLiteral("FILE")});
    parser.process(app);
    Options options;
    options.meters = std::max(1, parser.value(QStringLiteral("meters")).toInt());
    options.days = std::clamp(parser.value(QStringLiteral("days")).toInt(), 1, 365);
    options.batch = std::max(1, parser.value(QStringLiteral("batch")).toInt());
    options.pragmas = parser.values(QStringLiteral("pragma"));
    options.skipLoad = parser.isSet(QStringLiteral("queries-only"));
    QTemporaryDir folder;
    const QString sqlite = parser.isSet(QStringLiteral("sqlite"))
                               ? parser.value(QStringLiteral("sqlite"))
                               : folder.filePath(QStringLiteral("bench.sqlite"));
    bool ok = runEngine(sqlite, options);
    if (parser.isSet(QStringLiteral("postgres")))
        ok = runEngine(parser.value(QStringLiteral("postgres")), options) && ok;
    return ok ? 0 : 1;
}
