// The readings store against both engines: what is written is read back through the view,
// reads are idempotent, an answer is never lost to a silence, migrations, failures half-way
// through a write, and two writers at once.

#include "store/schema.h"
#include "store/store_fixture.h"
#include "store/store_records.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <map>

namespace {

using records::Quantity;
using records::RecordKind;
using records::ValueRecord;

using store::wallTime;
using store_records::at;
using store_records::meterRead;
using store_records::value;

// Makes an SQLite file full where it stands: the next page it needs is refused.
void capAtItsSize(QSqlDatabase& handle) {
    // The limit belongs to the connection, not to the file: it has to be set on the handle that
    // does the writing, and a store opened anew is free of it.
    QSqlQuery pages(handle);
    ASSERT_TRUE(pages.exec("PRAGMA page_count") && pages.next());
    const int now = pages.value(0).toInt();
    pages.finish();
    ASSERT_TRUE(pages.exec(QStringLiteral("PRAGMA max_page_count = %1").arg(now)));
}

// The hourly flow rates of channels 1 and 2 on 2024-05-<day>: 48 values, `base` + hour +
// channel / 10; the hours in `silent` unanswered.
QList<ValueRecord> night(int day, double base, const QList<int>& silent = {}) {
    QList<ValueRecord> values;
    // The values run hour by hour with both channels in each: with base 10, hour 5 of channel 2 is
    // 10 + 5 + 0.2 = 15.2. A silent hour silences both channels, so it makes two unanswered
    // values.
    for (int hour = 0; hour < 24; ++hour)
        for (int channel = 1; channel <= 2; ++channel)
            values << value(RecordKind::Hour, at(day, hour), channel, Quantity::FlowRate,
                            base + hour + channel / 10.0, !silent.contains(hour));
    return values;
}

class StoreTable : public StoreFixture {};

TEST_P(StoreTable, WhatIsWrittenIsReadBackThroughTheView) {
    auto db = openStore();
    ASSERT_TRUE(db);
    store::MeterRead read = meterRead(12345, at(18, 3, 15, 7), {});
    // Seven values with three fates: five archive values get rows, the hour without a period is
    // counted as unplaced, and the current value goes to a table of its own and into neither
    // count.
    read.values << value(RecordKind::Hour, at(17, 5), 1, Quantity::FlowRate, 12.5)
                << value(RecordKind::Hour, at(17, 6), 1, Quantity::FlowRate, 777, false)
                << value(RecordKind::Day, at(17), 2, Quantity::Volume, 301.25)
                << value(RecordKind::Month, QDateTime(QDate(2024, 4, 1), QTime(0, 0)), 0,
                         Quantity::MainsHours, 719)
                << value(RecordKind::DayEnd, at(17, 23, 59, 59), 4, Quantity::OperatingHours, 8)
                // No period: the meter named no real date. Not placed, not an error.
                << value(RecordKind::Hour, QDateTime(), 1, Quantity::FlowRate, 1, false)
                << value(RecordKind::Current, at(18, 3, 15, 9), 3, Quantity::FlowRate, 4.5);
    // The blanks round the name are to be trimmed; the unanswered parameter must be stored as
    // NULL, not as the 0 it carries.
    read.parameters << records::ParameterRecord{7, QStringLiteral(" Qmax "), 1, 100, true}
                    << records::ParameterRecord{8, QString(), 2, 0, false};
    read.clock = records::ClockRecord{at(18, 3, 15, 8), at(18, 3, 14, 58), true};
    read.reportStamp = QStringLiteral("12345_180524_031507");
    const store::WriteOutcome outcome = db->write(read);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.valuesStored, 5);
    EXPECT_EQ(outcome.valuesUnplaced, 1);

    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec(QStringLiteral(
        "SELECT serial, node, kind, period_start, period_end, channel, quantity, unit, value, "
        "answered, read_at FROM readings ORDER BY kind, period_start, channel")))
        << query.lastError().text().toStdString();
    QStringList rows;
    while (query.next()) {
        QStringList cells;
        // Column 9 is `answered`: SQLite has no boolean type and gives a number, PostgreSQL gives
        // a bool, and toBool() brings them to one text. NULL is written out so that it differs
        // from an empty cell.
        for (int i = 0; i < 11; ++i) {
            const QVariant cell = query.value(i);
            cells << (cell.isNull() ? QStringLiteral("NULL")
                      : i == 9 ? (cell.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                               : cell.toString());
        }
        rows << cells.join(u'|');
    }
    const QString node = QStringLiteral("Котельная");
    // The period ends follow from kind and start: a day ends at the next midnight, an hour one
    // hour on, April on 1 May, while a day-end is a moment whose start and end are the same. The
    // silent hour's 777 shows as NULL.
    const QStringList expected = {
        "12345|" + node +
            "|day|2024-05-17T00:00:00|2024-05-18T00:00:00|2|V|m3|301.25|true|2024-05-18T03:15:07",
        "12345|" + node +
            "|day-end|2024-05-17T23:59:59|2024-05-17T23:59:59|4|B|h|8|true|2024-05-18T03:15:07",
        "12345|" + node +
            "|hour|2024-05-17T05:00:00|2024-05-17T06:00:00|1|G|m3/h|12.5|true|2024-05-18T03:15:07",
        "12345|" + node +
            "|hour|2024-05-17T06:00:00|2024-05-17T07:00:00|1|G|m3/h|NULL|false|2024-05-18T03:15:07",
        "12345|" + node +
            "|month|2024-04-01T00:00:00|2024-05-01T00:00:00|0|Tc|h|719|true|2024-05-18T03:15:07",
    };
    EXPECT_EQ(rows, expected);

    EXPECT_EQ(scalar(*db, "SELECT utc_offset FROM reads").toInt(), at(18).offsetFromUtc());
    EXPECT_EQ(
        scalar(*db, "SELECT line || '/' || outcome || '/' || report_stamp FROM reads").toString(),
        "call/ok/12345_180524_031507");
    EXPECT_EQ(scalar(*db, "SELECT pc_time || ' ' || meter_time FROM clock_readings").toString(),
              "2024-05-18T03:15:08 2024-05-18T03:14:58");
    EXPECT_EQ(
        scalar(*db, "SELECT quantity || channel || ' ' || value FROM current_values").toString(),
        "G3 4.5");
    EXPECT_EQ(scalar(*db, "SELECT name FROM parameter_values WHERE idx = 7").toString(), "Qmax");
    EXPECT_TRUE(scalar(*db, "SELECT value FROM parameter_values WHERE idx = 8").isNull());
    EXPECT_EQ(scalar(*db, "SELECT n.name || ' ' || m.serial FROM nodes n JOIN meters m ON "
                          "m.id = n.meter_id")
                  .toString(),
              node + " 12345");
}

TEST_P(StoreTable, TheSameNightWrittenTwiceLeavesOneRowPerValue) {
    auto db = openStore();
    ASSERT_TRUE(db);
    // The same night is read at 03:00 and again at 03:01. The second write stores nothing new and
    // counts all 48 as kept, the two unanswered values of hour 4 included, yet it adds a row to
    // reads and moves last_seen on.
    for (int run = 0; run < 2; ++run) {
        const auto outcome = db->write(meterRead(12345, at(18, 3, run), night(17, 10, {4})));
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.valuesStored, run == 0 ? 48 : 0);
        EXPECT_EQ(outcome.valuesKept, run == 0 ? 0 : 48);
    }
    EXPECT_EQ(count(*db, "readings"), 48);
    EXPECT_EQ(count(*db, "reads"), 2);
    EXPECT_EQ(count(*db, "meters"), 1);
    EXPECT_EQ(count(*db, "nodes"), 1);
    EXPECT_EQ(count(*db, "value_history"), 0);
    EXPECT_EQ(scalar(*db, "SELECT last_seen FROM meters").toString(), "2024-05-18T03:01:00");
}

// One value of one hour through a sequence of reads; after each, what the view shows and how
// many replaced answers the history holds.
struct Step {
    int startedHour; // when the read began, on the 18th
    // What the read carries; in an unanswered step it is 999, a fill that must not show.
    double value;
    bool answered;
    const char* shown; // the view's value after the step, "NULL" for none
    bool shownAnswered;
    int history;
};

TEST_P(StoreTable, AnUnansweredValueNeverReplacesAnAnsweredOne) {
    const QList<QList<Step>> sequences = {
        // answered, then silent, then a new answer (the old one goes to the history)
        {{3, 5, true, "5", true, 0}, {4, 999, false, "5", true, 0}, {5, 6, true, "6", true, 1}},
        // silent first, then an answer fills it in without history
        {{3, 999, false, "NULL", false, 0}, {4, 7, true, "7", true, 0}},
        // an older read written late never replaces a newer answer
        {{6, 8, true, "8", true, 0}, {2, 9, true, "8", true, 0}},
        // the same answer again changes nothing
        {{3, 5, true, "5", true, 0}, {4, 5, true, "5", true, 0}},
    };
    int serial = 100;
    for (const QList<Step>& steps : sequences) {
        auto db = openStore();
        ASSERT_TRUE(db);
        ++serial;
        for (int i = 0; i < steps.size(); ++i) {
            const Step& step = steps[i];
            const auto outcome =
                db->write(meterRead(serial, at(18, step.startedHour),
                                    {value(RecordKind::Hour, at(17, 5), 1, Quantity::FlowRate,
                                           step.value, step.answered)}));
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
            const QString where = QStringLiteral(" FROM readings WHERE serial = '%1'").arg(serial);
            const QVariant shown = scalar(*db, "SELECT value" + where);
            SCOPED_TRACE(testing::Message() << "serial " << serial << " step " << i);
            EXPECT_EQ(shown.isNull() ? QStringLiteral("NULL") : shown.toString(),
                      QString::fromLatin1(step.shown));
            EXPECT_EQ(scalar(*db, "SELECT answered" + where).toBool(), step.shownAnswered);
            EXPECT_EQ(scalar(*db, "SELECT count(*)" + where).toInt(), 1);
            EXPECT_EQ(scalar(*db, QStringLiteral("SELECT count(*) FROM value_history h JOIN "
                                                 "archive_records c ON c.id = h.record_id JOIN "
                                                 "meters m ON m.id = c.meter_id WHERE m.serial "
                                                 "= '%1'")
                                      .arg(serial))
                          .toInt(),
                      step.history);
        }
    }
    // The replaced answer keeps its value and which read gave it, and which read replaced it.
    auto db = openStore();
    ASSERT_TRUE(db);
    QSqlQuery history(db->database());
    ASSERT_TRUE(history.exec("SELECT h.value, r1.started, r2.started FROM value_history h JOIN "
                             "reads r1 ON r1.id = h.read_id JOIN reads r2 ON r2.id = "
                             "h.replaced_by"));
    ASSERT_TRUE(history.next());
    EXPECT_EQ(history.value(0).toDouble(), 5);
    EXPECT_EQ(history.value(1).toString(), "2024-05-18T03:00:00");
    EXPECT_EQ(history.value(2).toString(), "2024-05-18T05:00:00");
    EXPECT_FALSE(history.next());
}

// Reads of more values than one batch takes, each giving some values twice, some silent, some
// new and some again, one of them older than the one before it: the rows, the history and the
// counts are those of the rules applied value by value.
TEST_P(StoreTable, BatchedValuesFollowTheRulesValueByValue) {
    // One row as the model expects it. `started` is the start of the read the row comes from, as
    // text in ISO form, where comparing the text compares the times.
    struct Kept {
        double value;
        bool answered;
        QString started;
    };
    struct Read {
        int startedHour; // on the 20th
        int firstDay;    // its nights, 1 to 30
        int lastDay;
        // Shifts the pattern of values and silences from one read to the next; the last two reads
        // share seed 3, so on days 20 to 30 they carry the same values.
        int seed;
    };
    // The third read began at 04:00, before the second at 05:00, but is written after it: it may
    // fill silent rows but not replace the second's answers.
    const Read reads[] = {{3, 1, 25, 1}, {5, 10, 30, 2}, {4, 1, 30, 3}, {6, 20, 30, 3}};
    auto db = openStore();
    ASSERT_TRUE(db);
    std::map<QString, Kept> model;
    int history = 0;
    for (const Read& r : reads) {
        const QDateTime started = at(20, r.startedHour);
        QList<ValueRecord> values;
        for (int day = r.firstDay; day <= r.lastDay; ++day)
            for (int hour = 0; hour < 24; ++hour)
                for (int channel = 1; channel <= 2; ++channel) {
                    // Day 1, hour 0, channel 1 with seed 1 gives 97 + 0 + 1 + 1 = 99: not a
                    // multiple of 5, so answered; a multiple of 3, so the value is 0 + 1 = 1; a
                    // multiple of 11, so it is given a second time as 2.
                    const int n = day * 97 + hour * 7 + channel + r.seed;
                    // Silent now and then; the same answer as another read's now and then.
                    const bool answered = n % 5 != 0;
                    const double v = n % 3 == 0 ? hour + channel : n * 0.25;
                    values << value(RecordKind::Hour, at(day, hour), channel, Quantity::FlowRate, v,
                                    answered);
                    if (n % 11 == 0) // given twice in the same read, the second time answered
                        values << value(RecordKind::Hour, at(day, hour), channel,
                                        Quantity::FlowRate, v + 1, true);
                }
        // The model applies the rules one value at a time, in the order given, so a value doubled
        // within a read meets its first copy. For day 1, hour 0, channel 1 of the first read, 1 is
        // stored and then 2 replaces it: two stored, one history row, one row in the view.
        int stored = 0;
        int kept = 0;
        for (const ValueRecord& v : values) {
            // The time text has a fixed length, so the map sorts by period and then channel, the
            // order of the query below.
            const QString key = wallTime(v.period) + QString::number(v.channel);
            const auto found = model.find(key);
            if (found == model.end()) {
                model[key] = {v.value, v.answered, wallTime(started)};
                ++stored;
                continue;
            }
            Kept& old = found->second;
            // A silence changes nothing that is there, an answer from an older read does not
            // replace a newer one, and an equal answer is no change. With equal starts the
            // comparison is false, so the second copy within one read gets through; an older
            // answer still fills a silent row.
            if (!v.answered || (old.answered && wallTime(started) < old.started) ||
                (old.answered && old.value == v.value)) {
                ++kept;
                continue;
            }
            history += old.answered ? 1 : 0;
            old = {v.value, true, wallTime(started)};
            ++stored;
        }
        ASSERT_GT(values.size(), 100); // more than one batch
        const store::WriteOutcome outcome = db->write(meterRead(7, started, values));
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        EXPECT_EQ(outcome.valuesStored, stored) << "read at hour " << r.startedHour;
        EXPECT_EQ(outcome.valuesKept, kept) << "read at hour " << r.startedHour;
    }
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT period_start, channel, value, answered, read_at FROM "
                           "readings ORDER BY period_start, channel"));
    // The map and the rows are walked side by side; a row too many or a wrong key shows at once,
    // and the count after the loop shows rows that are lacking at the end.
    auto expected = model.begin();
    int rows = 0;
    while (query.next()) {
        ++rows;
        ASSERT_NE(expected, model.end());
        const QString key = query.value(0).toString() + query.value(1).toString();
        EXPECT_EQ(key, expected->first);
        EXPECT_EQ(query.value(3).toBool(), expected->second.answered) << key.toStdString();
        // For a silent value the model still holds the fill, while the store must hold NULL, so
        // the numbers are compared for answered rows alone.
        if (expected->second.answered) {
            EXPECT_EQ(query.value(2).toDouble(), expected->second.value) << key.toStdString();
        } else {
            EXPECT_TRUE(query.value(2).isNull()) << key.toStdString();
        }
        EXPECT_EQ(query.value(4).toString(), expected->second.started) << key.toStdString();
        ++expected;
    }
    EXPECT_EQ(rows, static_cast<int>(model.size()));
    EXPECT_EQ(count(*db, "value_history"), history);
}

// A period shows the node of the read that last wrote one of its values, each value the time
// of the read that gave it; a period the read gives again further on keeps its one row.
TEST_P(StoreTable, APeriodIsShownByTheNodeThatLastWroteIntoIt) {
    auto db = openStore();
    ASSERT_TRUE(db);
    const auto shown = [&db] {
        QSqlQuery query(db->database());
        EXPECT_TRUE(query.exec("SELECT channel, node, read_at, value FROM readings WHERE "
                               "period_start = '2024-05-17T05:00:00' ORDER BY channel"));
        QStringList rows;
        while (query.next())
            rows << QStringLiteral("%1 '%2' %3 %4")
                        .arg(query.value(0).toInt())
                        .arg(query.value(1).toString(), query.value(2).toString(),
                             query.value(3).isNull() ? QStringLiteral("NULL")
                                                     : query.value(3).toString());
        return rows.join(QStringLiteral(" | "));
    };
    const QDateTime hour = at(17, 5);
    // The node's call: channel 1 answered, channel 2 silent.
    ASSERT_TRUE(
        db->write(meterRead(9, at(18, 3),
                            {value(RecordKind::Hour, hour, 1, Quantity::FlowRate, 5),
                             value(RecordKind::Hour, hour, 2, Quantity::FlowRate, 0, false)}))
            .ok);
    EXPECT_EQ(shown(), "1 'Котельная' 2024-05-18T03:00:00 5 | 2 'Котельная' 2024-05-18T03:00:00 "
                       "NULL");
    // An engineer's direct read answers channel 2 and the same for channel 1.
    store::MeterRead direct = meterRead(9, at(18, 4),
                                        {value(RecordKind::Hour, hour, 1, Quantity::FlowRate, 5),
                                         value(RecordKind::Hour, hour, 2, Quantity::FlowRate, 7)});
    direct.call = false;
    direct.node = 0;
    direct.nodeName.clear();
    direct.nodePhone.clear();
    ASSERT_TRUE(db->write(direct).ok);
    EXPECT_EQ(shown(), "1 '' 2024-05-18T03:00:00 5 | 2 '' 2024-05-18T04:00:00 7");
    // The next call changes nothing of it, and so the period stays the direct read's.
    ASSERT_TRUE(db->write(meterRead(9, at(18, 5),
                                    {value(RecordKind::Hour, hour, 1, Quantity::FlowRate, 5),
                                     value(RecordKind::Hour, hour, 2, Quantity::FlowRate, 7)}))
                    .ok);
    EXPECT_EQ(shown(), "1 '' 2024-05-18T03:00:00 5 | 2 '' 2024-05-18T04:00:00 7");
    // A call that gives hour 5's channel 3 after hour 6's: one row for the period, now the
    // call's.
    const auto outcome =
        db->write(meterRead(9, at(18, 6),
                            {value(RecordKind::Hour, hour, 1, Quantity::FlowRate, 5),
                             value(RecordKind::Hour, at(17, 6), 1, Quantity::FlowRate, 6),
                             value(RecordKind::Hour, hour, 3, Quantity::FlowRate, 8)}));
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.valuesStored, 2);
    EXPECT_EQ(outcome.valuesKept, 1);
    EXPECT_EQ(shown(), "1 'Котельная' 2024-05-18T03:00:00 5 | 2 'Котельная' 2024-05-18T04:00:00 "
                       "7 | 3 'Котельная' 2024-05-18T06:00:00 8");
    EXPECT_EQ(count(*db, "archive_records"), 2);
}

// Several reads in one transaction: all of them, or none when one of them fails.
TEST_P(StoreTable, SeveralReadsInOneTransactionAreAllOrNothing) {
    auto db = openStore();
    ASSERT_TRUE(db);
    QList<store::MeterRead> reads;
    for (int day = 1; day <= 3; ++day) {
        store::MeterRead read = meterRead(10 + day, at(day + 1, 3), night(day, day));
        read.node = day;
        read.nodeName = QStringLiteral("node %1").arg(day);
        read.parameters << records::ParameterRecord{day, QStringLiteral("P"), 0, 1, true};
        read.values << value(RecordKind::Current, at(day + 1, 3), 1, Quantity::FlowRate, day);
        reads << read;
    }
    const store::WriteOutcome outcome = db->write(reads);
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.valuesStored, 3 * 48);
    EXPECT_EQ(count(*db, "readings"), 3 * 48);
    EXPECT_EQ(count(*db, "reads"), 3);
    EXPECT_EQ(count(*db, "parameter_values"), 3);
    EXPECT_EQ(count(*db, "current_values"), 3);

    // The third read's store is full after the first batch of its values.
    QList<store::MeterRead> more;
    for (int day = 4; day <= 5; ++day)
        more << meterRead(20 + day, at(day + 1, 3), night(day, day));
    QList<ValueRecord> many;
    for (int day = 1; day <= 30; ++day)
        many << night(day, 2);
    more << meterRead(30, at(20, 3), many);
    int calls = 0;
    db->setAfterBatchHook([&](QSqlDatabase& handle, int written) {
        if (++calls != 3)
            return;
        EXPECT_LT(written, many.size());
        if (GetParam() == Engine::Postgres) {
            QSqlQuery(handle).exec("SET LOCAL statement_timeout = 1");
            QSqlQuery(handle).exec("SELECT pg_sleep(1)");
        } else {
            capAtItsSize(handle);
        }
    });
    const store::WriteOutcome failed = db->write(more);
    // SQLite fills the room left in its last pages first.
    EXPECT_GE(calls, 3);
    EXPECT_FALSE(failed.ok);
    EXPECT_EQ(failed.valuesStored, 0);
    db->setAfterBatchHook({});
    if (GetParam() == Engine::Sqlite) {
        ASSERT_TRUE(QSqlQuery(db->database()).exec("PRAGMA max_page_count = 1073741823"));
    }
    EXPECT_EQ(count(*db, "readings"), 3 * 48);
    EXPECT_EQ(count(*db, "reads"), 3);
    EXPECT_EQ(count(*db, "meters"), 3);
}

TEST_P(StoreTable, AnEmptyStoreIsMigratedAndANewerOneRefusedUnchanged) {
    {
        auto db = openStore();
        ASSERT_TRUE(db);
        EXPECT_EQ(scalar(*db, "SELECT max(version) FROM schema_version").toInt(),
                  store::schemaVersion);
        ASSERT_TRUE(db->write(meterRead(1, at(18, 3), night(17, 1))).ok);
    }
    {
        // Opening again applies nothing twice.
        auto db = openStore();
        ASSERT_TRUE(db);
        EXPECT_EQ(count(*db, "schema_version"), store::schemaVersion);
        EXPECT_EQ(count(*db, "readings"), 48);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec(
            QStringLiteral("INSERT INTO schema_version (version, applied_at) VALUES (%1, 'x')")
                .arg(store::schemaVersion + 1)));
    }
    QByteArray fileBefore;
    QByteArray walBefore;
    const auto fileBytes = [this](const QString& suffix = {}) {
        QFile file(location.sqlitePath + suffix);
        return file.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    };
    if (GetParam() == Engine::Sqlite) {
        fileBefore = fileBytes();
        // The writers before leave the log beside the store, emptied.
        EXPECT_TRUE(QFile::exists(location.sqlitePath + "-wal"));
        walBefore = fileBytes("-wal");
    }
    QString error;
    EXPECT_FALSE(store::ReadingsStore::open(location, &error));
    EXPECT_TRUE(error.contains(QLatin1String("newer version"))) << error.toStdString();
    EXPECT_TRUE(error.contains(location.display())) << error.toStdString();
    EXPECT_TRUE(error.contains(QLatin1String("left unchanged"))) << error.toStdString();
    if (GetParam() == Engine::Sqlite) {
        EXPECT_EQ(fileBytes(), fileBefore);
        EXPECT_EQ(fileBytes("-wal"), walBefore);
    }
    // What is there stays there: the rows and both version rows.
    QSqlDatabase raw = QSqlDatabase::addDatabase(
        GetParam() == Engine::Sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
        QStringLiteral("raw"));
    {
        raw.setDatabaseName(location.database.isEmpty() ? location.sqlitePath : location.database);
        raw.setHostName(location.host);
        raw.setUserName(location.user);
        ASSERT_TRUE(raw.open()) << raw.lastError().text().toStdString();
        QSqlQuery query(raw);
        ASSERT_TRUE(query.exec(QStringLiteral(
            "SELECT (SELECT count(*) FROM schema_version), (SELECT count(*) FROM readings)")));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), store::schemaVersion + 1);
        EXPECT_EQ(query.value(1).toInt(), 48);
    }
    raw = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("raw"));
}

// A store of version 1 with its rows is brought to the current version: its rows stay, the
// indexes of the queries by node are there, and writing goes on as before.
TEST_P(StoreTable, AVersionOneStoreIsMigratedKeepingItsRows) {
    {
        auto db = openStore();
        ASSERT_TRUE(db);
        // Back to version 1: its tables as they were made, with one night in them.
        QSqlDatabase handle = db->database();
        for (const QString& sql :
             {QStringLiteral("DROP TABLE night_claims"), QStringLiteral("DROP VIEW readings"),
              QStringLiteral("DROP TABLE current_values"),
              QStringLiteral("DROP TABLE clock_readings"),
              QStringLiteral("DROP TABLE parameter_values"),
              QStringLiteral("DROP TABLE value_history"),
              QStringLiteral("DROP TABLE archive_values"),
              QStringLiteral("DROP TABLE archive_records"), QStringLiteral("DROP TABLE reads"),
              QStringLiteral("DROP TABLE nodes"), QStringLiteral("DROP TABLE meters"),
              QStringLiteral("DELETE FROM schema_version")}) {
            QSqlQuery query(handle);
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
        }
        const auto all = store::migrations(GetParam() == Engine::Postgres);
        ASSERT_EQ(all.first().version, 1);
        for (const QString& sql : all.first().statements) {
            QSqlQuery query(handle);
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
        }
        ASSERT_TRUE(QSqlQuery(handle).exec(
            "INSERT INTO schema_version (version, applied_at) VALUES (1, 'x')"));
        // The night as that version's writer left it: the meter, the node, the read and the
        // 48 hourly values, hour 5 unanswered.
        const auto exec = [&handle](const QString& sql, const QVariantList& bound) {
            QSqlQuery query(handle);
            ASSERT_TRUE(query.prepare(sql)) << sql.toStdString();
            for (const QVariant& value : bound)
                query.addBindValue(value);
            ASSERT_TRUE(query.exec())
                << sql.toStdString() << query.lastError().text().toStdString();
        };
        const QString started = wallTime(at(18, 3));
        exec("INSERT INTO meters (serial, first_seen, last_seen) VALUES (?, ?, ?)",
             {store::serialText(1), started, started});
        exec("INSERT INTO nodes (number, name, phone, meter_id, first_seen, last_seen) VALUES "
             "(3, ?, ?, 1, ?, ?)",
             {QStringLiteral("Котельная"), QStringLiteral("ATD+79000000003"), started, started});
        exec("INSERT INTO reads (started, utc_offset, program, line, node_id, meter_id, outcome, "
             "failures, report_stamp) VALUES (?, 0, 'vq530read', 'call', 1, 1, 'ok', '', '')",
             {started});
        for (const ValueRecord& v : night(17, 1, {5}))
            exec("INSERT INTO archive_values (meter_id, kind, period_start, period_end, channel, "
                 "quantity, unit, value, answered, read_id) VALUES (1, 'hour', ?, ?, ?, 'G', "
                 "'m3/h', ?, ?, 1)",
                 {wallTime(v.period), wallTime(v.periodEnd()), v.channel,
                  v.answered ? QVariant(v.value) : QVariant(QMetaType::fromType<double>()),
                  v.answered});
        // An earlier read's answer for the first value, which the night's replaced.
        exec("INSERT INTO reads (started, utc_offset, program, line, node_id, meter_id, outcome, "
             "failures, report_stamp) VALUES (?, 0, 'vq530read', 'call', 1, 1, 'ok', '', '')",
             {wallTime(at(18, 2))});
        exec("INSERT INTO value_history (value_id, value, read_id, replaced_by) VALUES (1, 0.25, "
             "2, 1)",
             {});
    }
    auto db = openStore();
    ASSERT_TRUE(db);
    EXPECT_EQ(scalar(*db, "SELECT max(version) FROM schema_version").toInt(), store::schemaVersion);
    EXPECT_EQ(count(*db, "readings"), 48);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE NOT answered").toInt(), 2);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE flags = 'unanswered'").toInt(), 2);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE flags = ''").toInt(), 46);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE node = 'Котельная' AND read_at = "
                          "'" +
                              wallTime(at(18, 3)) + "'")
                  .toInt(),
              48);
    const ValueRecord first = night(17, 1, {5}).first();
    EXPECT_EQ(scalar(*db, "SELECT h.value || ' ' || c.period_start || ' ' || h.channel || ' ' || "
                          "h.quantity || ' ' || r.started FROM value_history h JOIN "
                          "archive_records c ON c.id = h.record_id JOIN reads r ON r.id = "
                          "h.read_id")
                  .toString(),
              QStringLiteral("0.25 %1 %2 G %3")
                  .arg(wallTime(first.period))
                  .arg(first.channel)
                  .arg(wallTime(at(18, 2))));
    const QString indexes = GetParam() == Engine::Postgres
                                ? "SELECT count(*) FROM pg_indexes WHERE indexdef LIKE "
                                  "'%archive_records_read ON %archive_records USING btree "
                                  "(read_id, kind, period_start)' OR indexname = 'nodes_name'"
                                : "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                  "(name = 'nodes_name' OR sql LIKE '%archive_records (read_id, "
                                  "kind, period_start)')";
    EXPECT_EQ(scalar(*db, indexes).toInt(), 2);
    // Periods by kind and time: PostgreSQL's night across nodes goes through them, SQLite's
    // plans never did.
    const QString byPeriod = GetParam() == Engine::Postgres
                                 ? "SELECT count(*) FROM pg_indexes WHERE indexname IN "
                                   "('archive_values_period', 'archive_records_period')"
                                 : "SELECT count(*) FROM sqlite_master WHERE type = 'index' AND "
                                   "name IN ('archive_values_period', 'archive_records_period')";
    EXPECT_EQ(scalar(*db, byPeriod).toInt(), GetParam() == Engine::Postgres ? 1 : 0);
    // The answer for the silent hour fills it in.
    const auto outcome = db->write(meterRead(1, at(18, 4), night(17, 1)));
    ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    EXPECT_EQ(outcome.valuesStored, 2);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE NOT answered").toInt(), 0);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE flags = ''").toInt(), 48);
}

// The flags the core gives each value are kept with it in the view, and follow its answer: a
// day read before it was over by the meter's clock loses its flag once read again after it.
TEST_P(StoreTable, EachValueKeepsItsFlagsInTheView) {
    auto db = openStore();
    ASSERT_TRUE(db);
    // Takes the read by value and gives it a clock reading: the computer's time is the start of
    // the read, the meter's is chosen, since a flag depends on the latter.
    const auto withClock = [](store::MeterRead read, const QDateTime& meterTime) {
        read.clock = records::ClockRecord{read.started, meterTime, true};
        return read;
    };
    const QDateTime april(QDate(2024, 4, 1), QTime(0, 0));
    // April has 30 days, 720 hours: 1684.3 is above that, 700 is not. The day of the 17th is read
    // at noon on the 17th by the meter's clock, so it is not over; the day of the 16th is, but was
    // not answered.
    const QList<ValueRecord> values = {
        value(RecordKind::Month, april, 0, Quantity::MainsHours, 1684.3),
        value(RecordKind::Month, april, 1, Quantity::OperatingHours, 700),
        value(RecordKind::Day, at(17), 1, Quantity::FlowRate, 3),
        value(RecordKind::Day, at(16), 2, Quantity::FlowRate, 0, false),
    };
    ASSERT_TRUE(db->write(withClock(meterRead(7, at(17, 12), values), at(17, 12))).ok);
    const auto flagsOf = [&](const QString& kind, int channel) {
        return scalar(*db, QStringLiteral("SELECT flags FROM readings WHERE kind = '%1' AND "
                                          "channel = %2")
                               .arg(kind)
                               .arg(channel))
            .toString();
    };
    EXPECT_EQ(flagsOf("month", 0), "hours-above-period");
    EXPECT_EQ(flagsOf("month", 1), "");
    EXPECT_EQ(flagsOf("day", 1), "after-meter-clock");
    EXPECT_EQ(flagsOf("day", 2), "unanswered");
    // The answer is the same 3, but by the meter's clock it is now 01:00 on the 18th and the day
    // is over: the flag has to go though the value does not change.
    ASSERT_TRUE(db->write(withClock(meterRead(7, at(18, 1), {values[2]}), at(18, 1))).ok);
    EXPECT_EQ(flagsOf("day", 1), "");
}

TEST_P(StoreTable, AWriteThatFailsHalfWayLeavesNothingOfIt) {
    auto db = openStore();
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->write(meterRead(1, at(18, 3), night(17, 1))).ok);
    // The second read fails after its first batch of values: SQLite's file is full,
    // PostgreSQL's server goes away as on a crash.
    QList<ValueRecord> many;
    for (int day = 1; day <= 30; ++day)
        many << night(day, 2);
    int failedAfter = 0;
    db->setAfterBatchHook([this, &failedAfter](QSqlDatabase& handle, int written) {
        if (failedAfter > 0)
            return;
        failedAfter = written;
        if (GetParam() == Engine::Postgres) {
            EXPECT_TRUE(pgServer().stop(true)) << pgServer().problem().toStdString();
        } else {
            capAtItsSize(handle);
        }
    });
    store::MeterRead big = meterRead(2, at(18, 4), many);
    big.parameters << records::ParameterRecord{1, QStringLiteral("P"), 0, 1, true};
    const store::WriteOutcome outcome = db->write(big);
    // Some of its values were in the store before it failed.
    EXPECT_GT(failedAfter, 0);
    EXPECT_LT(failedAfter, many.size());
    EXPECT_FALSE(outcome.ok);
    EXPECT_FALSE(outcome.error.isEmpty());
    // The cause is one line of the reader's log.
    EXPECT_FALSE(outcome.error.contains('\n')) << outcome.error.toStdString();
    EXPECT_EQ(outcome.valuesStored, 0);
    db.reset();
    if (GetParam() == Engine::Postgres) {
        ASSERT_TRUE(pgServer().start()) << pgServer().problem().toStdString();
    }
    db = openStore();
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, "readings"), 48);
    EXPECT_EQ(count(*db, "reads"), 1);
    EXPECT_EQ(count(*db, "meters"), 1);
    EXPECT_EQ(count(*db, "parameter_values"), 0);
    // The next write with a working store fills in what is missing.
    ASSERT_TRUE(db->write(meterRead(2, at(18, 5), many)).ok);
    EXPECT_EQ(count(*db, "readings"), 48 + 30 * 48);
}

TEST_P(StoreTable, TwoProcessesWritingAtOnceLoseAndDoubleNoRow) {
    { ASSERT_TRUE(openStore()); } // migrated before they start, as a first run would have done
    constexpr int nights = 12;
    QList<QProcess*> writers;
    for (int id = 1; id <= 2; ++id) {
        // Both are started before either is waited for, so that they overlap. They are owned by
        // hand and deleted in the loop below.
        auto* writer = new QProcess;
        writer->setProcessChannelMode(QProcess::MergedChannels);
        writer->start(QCoreApplication::applicationDirPath() + "/store_test_writer",
                      {url, QString::number(id), QString::number(nights)});
        writers << writer;
    }
    for (QProcess* writer : writers) {
        EXPECT_TRUE(writer->waitForFinished(120000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAll().toStdString();
        delete writer;
    }
    auto db = openStore();
    ASSERT_TRUE(db);
    // Both wrote the shared meter's nights and each its own meter's.
    EXPECT_EQ(count(*db, "readings"), 3 * nights * 48);
    // Reads are not merged: 2 writers, 2 meters and 12 nights make 48.
    EXPECT_EQ(count(*db, "reads"), 2 * 2 * nights);
    EXPECT_EQ(count(*db, "meters"), 3);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM (SELECT serial, kind, period_start, channel, "
                          "quantity FROM readings GROUP BY serial, kind, period_start, channel, "
                          "quantity HAVING count(*) > 1) d")
                  .toInt(),
              0);
}

// Two readers start at once on a store of an older version with a night in it, while
// another program holds it longer than a write waits for its turn, as one that brings a large
// store up to date does: both wait for it, the store is brought up to date once, and no row is
// lost or doubled.
TEST_P(StoreTable, ReadersStartingAtOnceOnAnOlderStoreWaitAndMigrateItOnce) {
    const bool postgres = GetParam() == Engine::Postgres;
    const QString connection = QStringLiteral("older");
    QList<QProcess*> writers;
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase(
            postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), connection);
        raw.setDatabaseName(postgres ? location.database : location.sqlitePath);
        raw.setHostName(location.host);
        raw.setUserName(location.user);
        ASSERT_TRUE(postgres || QDir().mkpath(QFileInfo(location.sqlitePath).path()));
        ASSERT_TRUE(raw.open()) << raw.lastError().text().toStdString();
        // PostgreSQL prepares no schema statement: those run as they are.
        const auto exec = [&raw](const QString& sql, const QVariantList& bound = {}) {
            QSqlQuery query(raw);
            if (!bound.isEmpty()) {
                EXPECT_TRUE(query.prepare(sql)) << sql.toStdString();
                for (const QVariant& value : bound)
                    query.addBindValue(value);
            }
            EXPECT_TRUE(bound.isEmpty() ? query.exec(sql) : query.exec())
                << sql.toStdString() << query.lastError().text().toStdString();
        };
        // The store as the programs of the version before left it: in WAL mode, as every
        // SQLite store of theirs was.
        if (!postgres) {
            ASSERT_TRUE(QSqlQuery(raw).exec(QStringLiteral("PRAGMA journal_mode = WAL")));
        }
        exec("CREATE TABLE schema_version (version INTEGER NOT NULL, applied_at TEXT NOT NULL)");
        // Version 6, whose values each carried their period: the longest update of all.
        constexpr int olderVersion = 6;
        for (const store::Migration& migration : store::migrations(postgres)) {
            if (migration.version > olderVersion)
                continue;
            for (const QString& sql : migration.statements)
                exec(sql);
            exec("INSERT INTO schema_version (version, applied_at) VALUES (?, 'x')",
                 {migration.version});
        }
        const QString started = wallTime(at(18, 3));
        exec("INSERT INTO meters (serial, first_seen, last_seen) VALUES ('1', ?, ?)",
             {started, started});
        exec("INSERT INTO nodes (number, name, phone, meter_id, first_seen, last_seen) VALUES "
             "(3, 'Котельная', 'ATD+79000000003', 1, ?, ?)",
             {started, started});
        exec("INSERT INTO reads (started, utc_offset, program, line, node_id, meter_id, outcome, "
             "failures, report_stamp) VALUES (?, 0, 'vq530read', 'call', 1, 1, 'ok', '', '')",
             {started});
        for (const ValueRecord& v : night(17, 1))
            exec("INSERT INTO archive_values (meter_id, kind, period_start, period_end, channel, "
                 "quantity, unit, value, answered, read_id, flags) VALUES (1, 'hour', ?, ?, ?, "
                 "'G', 'm3/h', ?, true, 1, '')",
                 {wallTime(v.period), wallTime(v.periodEnd()), v.channel, v.value});

        ASSERT_FALSE(HasFailure());

        // The other program's hold: SQLite's write lock, or for PostgreSQL a lock on the
        // values that the migration's changes of them wait for.
        exec(postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE"));
        if (postgres)
            exec("LOCK TABLE archive_values IN SHARE MODE");
        for (int id = 1; id <= 2; ++id) {
            auto* writer = new QProcess;
            writer->setProcessChannelMode(QProcess::MergedChannels);
            writer->start(QCoreApplication::applicationDirPath() + "/store_test_writer",
                          {url, QString::number(id), QStringLiteral("1")});
            writers << writer;
        }
        // Longer than a write's turn at SQLite's lock (10 s).
        QThread::msleep(11000);
        exec("COMMIT");
    }
    QSqlDatabase::removeDatabase(connection);
    for (QProcess* writer : writers) {
        EXPECT_TRUE(writer->waitForFinished(120000));
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAll().toStdString();
        delete writer;
    }
    auto db = openStore();
    ASSERT_TRUE(db);
    EXPECT_EQ(count(*db, "schema_version"), store::schemaVersion);
    EXPECT_EQ(scalar(*db, "SELECT count(DISTINCT version) FROM schema_version").toInt(),
              store::schemaVersion);
    // The old night, the shared meter's and each writer's own.
    EXPECT_EQ(count(*db, "readings"), 48 + 3 * 48);
    EXPECT_EQ(count(*db, "reads"), 1 + 2 * 2);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM readings WHERE serial = '1' AND node = "
                          "'Котельная'")
                  .toInt(),
              48);
    EXPECT_EQ(scalar(*db, "SELECT count(*) FROM (SELECT serial, kind, period_start, channel, "
                          "quantity FROM readings GROUP BY serial, kind, period_start, channel, "
                          "quantity HAVING count(*) > 1) d")
                  .toInt(),
              0);
}

// Readers that start at once on a PC whose SQLite store is not there yet (one per modem, on
// the first night) all make it and write to it: none goes on without it.
TEST(SqliteStore, ReadersMakingANewStoreAtOnceAllWriteToIt) {
    ensureQtApp();
    const QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    constexpr int writersPerRound = 6;
    // Only some rounds of them meet at the moment the store is made.
    for (int round = 1; round <= 20; ++round) {
        SCOPED_TRACE(round);
        const QString path = folder.filePath(QStringLiteral("%1/readings.sqlite").arg(round));
        QList<QProcess*> writers;
        for (int id = 1; id <= writersPerRound; ++id) {
            auto* writer = new QProcess;
            writer->setProcessChannelMode(QProcess::MergedChannels);
            writer->start(QCoreApplication::applicationDirPath() + "/store_test_writer",
                          {path, QString::number(id), QStringLiteral("1")});
            writers << writer;
        }
        for (QProcess* writer : writers) {
            EXPECT_TRUE(writer->waitForFinished(60000));
            EXPECT_EQ(writer->exitCode(), 0) << writer->readAll().toStdString();
            delete writer;
        }
        if (testing::Test::HasFailure())
            break;
        QString error;
        const auto db =
            store::ReadingsStore::open(*store::parseStoreLocation(path, &error), &error);
        ASSERT_TRUE(db) << error.toStdString();
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec("SELECT (SELECT count(*) FROM readings), (SELECT count(*) FROM "
                               "schema_version)") &&
                    query.next());
        // The meter they share and each one's own, once each; the schema made once.
        EXPECT_EQ(query.value(0).toInt(), (1 + writersPerRound) * 48);
        EXPECT_EQ(query.value(1).toInt(), store::schemaVersion);
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTable, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

// What --store takes, and that a password never gets in.
// The store's times are its keys: every digit counts, and no milliseconds or zone creep in.
TEST(StoreTexts, WallTimesAreTheMetersWallClockToTheSecond) {
    const struct {
        QDateTime time;
        const char* text;
    } rows[] = {
        {QDateTime(QDate(2024, 5, 16), QTime(5, 0)), "2024-05-16T05:00:00"},
        {QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59, 999)), "2024-12-31T23:59:59"},
        {QDateTime(QDate(2000, 1, 1), QTime(0, 0)), "2000-01-01T00:00:00"},
        {QDateTime(QDate(2024, 6, 1), QTime(7, 8, 9), Qt::UTC), "2024-06-01T07:08:09"},
        {QDateTime(QDate(999, 3, 4), QTime(1, 2, 3)), "0999-03-04T01:02:03"},
        {QDateTime(QDate(10000, 1, 2), QTime(3, 4, 5)), "10000-01-02T03:04:05"},
        {QDateTime(), ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(wallTime(row.time), QString::fromLatin1(row.text));
    }
}

// What --store takes, and that a password never gets in.
TEST(StoreLocation, UrlsAndFiles) {
    struct Row {
        const char* text;
        bool postgres;
        const char* host;
        // -1 when the address names no port.
        int port;
        const char* user;
        const char* database;
        const char* options;
    };
    // The third form has no host part: host, user and port come as query parameters, the host
    // being a socket folder, and they are taken out of the connection options, where sslmode stays
    // in the second.
    const Row rows[] = {
        {"postgresql://meter@db.example:5433/fleet", true, "db.example", 5433, "meter", "fleet",
         ""},
        {"postgres://db.example/fleet?sslmode=require", true, "db.example", -1, "", "fleet",
         "sslmode=require"},
        {"postgresql:///fleet?host=/run/postgresql&user=u&port=6000", true, "/run/postgresql", 6000,
         "u", "fleet", ""},
    };
    for (const Row& row : rows) {
        QString error;
        const auto location = store::parseStoreLocation(QString::fromUtf8(row.text), &error);
        SCOPED_TRACE(row.text);
        ASSERT_TRUE(location) << error.toStdString();
        EXPECT_EQ(location->engine == store::StoreLocation::Engine::Postgres, row.postgres);
        EXPECT_EQ(location->host, QString::fromUtf8(row.host));
        EXPECT_EQ(location->port, row.port);
        EXPECT_EQ(location->user, QString::fromUtf8(row.user));
        EXPECT_EQ(location->database, QString::fromUtf8(row.database));
        EXPECT_EQ(location->connectOptions, QString::fromUtf8(row.options));
        // What the log shows names the same store again.
        const auto again = store::parseStoreLocation(location->display(), &error);
        ASSERT_TRUE(again) << location->display().toStdString();
        EXPECT_EQ(again->host, location->host);
        EXPECT_EQ(again->database, location->database);
        EXPECT_EQ(again->user, location->user);
        EXPECT_EQ(again->port, location->port);
    }
    // In turn: a password in the user part, a password as a parameter, an `options` parameter, an
    // sslmode with a space in it, and a port above 65535.
    const char* refused[] = {
        "postgresql://meter:s3cr3t@db/fleet",
        "postgresql://meter@db/fleet?password=s3cr3t",
        "postgresql://db/fleet?options=-c%20s3cr3t",
        "postgresql://db/fleet?sslmode=s3cr3t%20x",
        "postgresql://db:99999/s3cr3t",
    };
    for (const char* text : refused) {
        QString error;
        EXPECT_FALSE(store::parseStoreLocation(QString::fromUtf8(text), &error)) << text;
        EXPECT_FALSE(error.isEmpty()) << text;
        // True for the first two texts, where a password is given: the message must not repeat it.
        // The other three only have to give some message.
        if (QByteArray(text).contains("password") || QByteArray(text).contains(":s3cr3t@")) {
            EXPECT_FALSE(error.contains(QLatin1String("s3cr3t"))) << error.toStdString();
        }
    }
    QString error;
    const auto file = store::parseStoreLocation(QStringLiteral("night/readings.sqlite"), &error);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->engine, store::StoreLocation::Engine::Sqlite);
    EXPECT_TRUE(file->sqlitePath.startsWith(u'/'));
    EXPECT_TRUE(file->sqlitePath.endsWith(QLatin1String("/night/readings.sqlite")));
    EXPECT_TRUE(store::defaultSqlitePath().endsWith(QLatin1String("/vq530/readings.sqlite")));
}

} // namespace
