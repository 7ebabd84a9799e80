#pragma once

#include "meter/records/meter_records.h"
#include "store/store_location.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace meterlink {
struct LinkStats;
}

namespace store {

struct WriteStatements;

// The schema version this program writes. A store with a higher one is refused, unchanged.
constexpr int schemaVersion = 8;

// One operation on one meter (a node's call, a direct read, a report of the window), with
// everything it read.
struct MeterRead {
    QString program;   // "vq530read", "flowarc"
    bool call = false; // over a GSM call; false: a direct line
    int node = 0;      // the node's number in the node file or node list; 0 on a direct line
    QString nodeName;  // as the node file gives it; empty on a direct line
    QString nodePhone;
    QDateTime started;            // the PC's local wall time when the read began
    std::optional<double> serial; // none: the meter never told it
    QString reportStamp;          // the report files' name stem, if any
    QStringList failures;         // empty: the read went through
    std::optional<int> requests;  // the link's counters over the operation (setLinkCounters)
    std::optional<int> retries;
    std::optional<int> timeouts;
    QList<records::ValueRecord> values; // archives and current values alike
    QList<records::ParameterRecord> parameters;
    std::optional<records::ClockRecord> clock;
};

struct WriteOutcome {
    bool ok = false;
    QString error;          // what went wrong; nothing of it was kept
    int valuesStored = 0;   // archive values inserted or replaced
    int valuesKept = 0;     // archive values left as they were (an answered one stays)
    int valuesUnplaced = 0; // values without a meter's serial or a period: not stored
};

// How a program opens the store: to write (creating it and bringing its schema up to date),
// or only to read it as it is.
enum class OpenMode { Write, ReadOnly };

class ReadingsStore {
public:
    // Opens (and for SQLite creates, with its folder) the store and brings its schema up to
    // this program's version. Nothing and an English message naming the store and the cause
    // when it cannot be opened or was made by a newer version (left unchanged then).
    //
    // ReadOnly changes nothing: no file or folder is created, the schema is not migrated,
    // SQLite's journal mode is left as it is, and PostgreSQL's session only reads. A store
    // that is empty, older or newer than this program's schema is refused with a message.
    static std::unique_ptr<ReadingsStore> open(const StoreLocation& location, QString* error,
                                               OpenMode mode = OpenMode::Write);
    ~ReadingsStore();
    ReadingsStore(const ReadingsStore&) = delete;
    ReadingsStore& operator=(const ReadingsStore&) = delete;

    // Writes one operation in one transaction: all of it or, on any error, nothing.
    WriteOutcome write(const MeterRead& read);
    // Writes several operations in one transaction, in their order: all of them or nothing.
    // The outcome counts the values of all of them.
    WriteOutcome write(const QList<MeterRead>& reads);

    const StoreLocation& location() const { return where; }
    QSqlDatabase database() const;

    // Called after each batch of archive values written, inside the transaction, with the
    // number of the operation's archive values written so far; for tests that make a write
    // fail half-way.
    void setAfterBatchHook(std::function<void(QSqlDatabase&, int written)> hook) {
        afterBatch = std::move(hook);
    }

private:
    ReadingsStore(StoreLocation location, QString connectionName);
    bool writeAll(const MeterRead& read, WriteOutcome& outcome, WriteStatements& statements);

    StoreLocation where;
    QString connection;
    std::function<void(QSqlDatabase&, int)> afterBatch;
    std::unique_ptr<WriteStatements> statements;
};

// Fills the read's link counters from the link's statistics before and after the operation:
// `requests` the requests made (each once, whatever its tries), `retries` the tries that
// failed, `timeouts` the requests given up after their last try.
void setLinkCounters(MeterRead& read, const meterlink::LinkStats& before,
                     const meterlink::LinkStats& after);

// The version recorded in an open database; 0 for an empty one, -1 when it cannot be read,
// with the query's error in `failure` (a file that is no database fails only here).
int storedSchemaVersion(QSqlDatabase& db, bool postgres, QSqlError* failure = nullptr);

// The driver's message of a failed statement as one line of a log: PostgreSQL spreads one over
// several (ERROR, DETAIL, "server closed the connection ..."); "unknown error" for none.
QString oneLineCause(const QSqlError& error);

// A serial as the store keeps it: "12345", or the shortest text of a fractional one.
QString serialText(double serial);
// A local wall time as the store keeps it: "2024-05-17T05:00:00".
QString wallTime(const QDateTime& time);

} // namespace store
