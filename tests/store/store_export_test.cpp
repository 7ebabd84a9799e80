// Reading a store back through its view, on both engines: flowview --csv --store exports the
// rows written through the store's writer, filtered by node, serial and days, an unanswered
// value as an empty cell with answered false; the store and the output are guarded.

#include "store/store_fixture.h"
#include "store/store_reader.h"
#include "store/store_records.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QProcess>

namespace {

using records::Quantity;
using records::RecordKind;
using records::ValueRecord;

using store_records::at;
using store_records::value;

// Runs the flowview program on a store filled through ReadingsStore::write and compares the
// exported CSV whole, with its header, order, quoting and line ends. SetUp leaves two reads, one
// of a called node and one of the direct line; the row constants here are what their five values
// must become, and each case picks the rows its filters let through. The other tests call the
// reader's functions directly or check that a refused run leaves the output and the store
// untouched. The comma in this name makes the quoting of the node column matter.
const QString nodeName = QStringLiteral("Котельная, корпус 2");
// The columns end in `flags`, so a row without flags ends with a bare comma.
const QString header = QStringLiteral(
    "serial,node,kind,period_start,period_end,channel,quantity,unit,value,answered,read_at,"
    "flags");
// The rows the two reads below leave, in the export's order (direct line first).
const QString direct5 =
    "777,,hour,2024-05-17T05:00:00,2024-05-17T06:00:00,1,G,m3/h,3,true,2024-05-18T04:00:00,";
// The name is quoted because of its comma. The volume keeps all its digits, 1234567.125, where six
// significant digits would give 1.23457e+06.
const QString day17 = "12345,\"" + nodeName +
                      "\",day,2024-05-17T00:00:00,2024-05-18T00:00:00,2,V,m3,1234567.125,true,"
                      "2024-05-18T03:15:00,";
const QString hour5 = "12345,\"" + nodeName +
                      "\",hour,2024-05-17T05:00:00,2024-05-17T06:00:00,1,G,m3/h,12.5,true,"
                      "2024-05-18T03:15:00,";
// SetUp writes this hour with 777 and answered false; the value must come out blank, with the flag
// in the last column.
const QString hour6 = "12345,\"" + nodeName +
                      "\",hour,2024-05-17T06:00:00,2024-05-17T07:00:00,1,G,m3/h,,false,"
                      "2024-05-18T03:15:00,unanswered";
const QString hour18 = "12345,\"" + nodeName +
                       "\",hour,2024-05-18T00:00:00,2024-05-18T01:00:00,1,G,m3/h,0.1,true,"
                       "2024-05-18T03:15:00,";

class StoreExport : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        // An ASSERT in the base SetUp returns from that function alone; without this check the
        // work below would go on with a location that was not set.
        if (HasFatalFailure())
            return;
        auto db = openStore();
        ASSERT_TRUE(db);
        store::MeterRead node;
        node.program = QStringLiteral("vq530read");
        node.call = true;
        node.node = 3;
        node.nodeName = nodeName;
        node.nodePhone = QStringLiteral("ATD+79000000003");
        node.started = at(18, 3, 15);
        node.serial = 12345;
        // The unanswered hour carries the reply's fill, which must never be exported.
        node.values << value(RecordKind::Hour, at(17, 5), 1, Quantity::FlowRate, 12.5)
                    << value(RecordKind::Hour, at(17, 6), 1, Quantity::FlowRate, 777, false)
                    << value(RecordKind::Hour, at(18, 0), 1, Quantity::FlowRate, 0.1)
                    << value(RecordKind::Day, at(17), 2, Quantity::Volume, 1234567.125);
        // No call, node or phone is set, which makes this the direct line's read: its rows have no
        // node name.
        store::MeterRead line;
        line.program = QStringLiteral("vq530read");
        line.started = at(18, 4);
        line.serial = 777;
        line.values << value(RecordKind::Hour, at(17, 5), 1, Quantity::FlowRate, 3);
        for (const store::MeterRead& read : {node, line}) {
            const store::WriteOutcome outcome = db->write(read);
            ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        }
    }

    struct Run {
        int exitCode = -1;
        QString out;
        QString err;
    };

    static Run flowview(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With no display to connect to, the export has to work without a window system.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/flowview", arguments);
        Run run;
        EXPECT_TRUE(process.waitForFinished(60000)) << arguments.join(' ').toStdString();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        // After a crash exitCode stays -1, which equals none of the codes expected here: 0, 1 and
        // 2.
        if (process.exitStatus() == QProcess::NormalExit)
            run.exitCode = process.exitCode();
        return run;
    }
};

TEST_P(StoreExport, FlowviewExportsTheChosenRowsWithUnansweredValuesEmpty) {
    struct Case {
        const char* what;
        QStringList options;
        QStringList rows;
    };
    // Days are chosen by where a period starts, and --to is inclusive: for 17 May alone, the day
    // row that ends at 2024-05-18T00:00:00 is in and the hour that starts then is out. A node that
    // is not there is no error; it gives the header alone.
    const QList<Case> cases = {
        {"everything", {}, {direct5, day17, hour5, hour6, hour18}},
        {"one node", {"--node", nodeName}, {day17, hour5, hour6, hour18}},
        {"the direct line", {"--node", ""}, {direct5}},
        {"one serial", {"--serial", "777"}, {direct5}},
        {"one day", {"--from", "2024-05-17", "--to", "2024-05-17"}, {direct5, day17, hour5, hour6}},
        {"from a day on", {"--serial", "12345", "--from", "2024-05-18"}, {hour18}},
        {"an unknown node", {"--node", "nowhere"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case writes to the same file, so a shorter export must replace a longer one whole:
        // after the first case's five rows, the second must leave four.
        const QString out = folder.filePath(QStringLiteral("out.csv"));
        const Run run = flowview(QStringList{"--csv", out, "--store", url} + c.options);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(QStringLiteral("%1 readings").arg(c.rows.size())))
            << run.err.toStdString();
        QFile csv(out);
        ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(csv.readAll()),
                  (QStringList{header} + c.rows).join('\n') + '\n');
    }
    // And to stdout.
    const Run run = flowview({"--csv", "-", "--store", url, "--serial", "777"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    // The output is compared whole, so messages must stay on stderr.
    EXPECT_EQ(run.out, header + '\n' + direct5 + '\n');
    // And for a spreadsheet set to Russian: the node name with its comma needs no quotes there.
    const QString russianOut = folder.filePath(QStringLiteral("ru.csv"));
    const Run russian = flowview({"--csv", russianOut, "--csv-ru", "--store", url, "--node",
                                  nodeName, "--from", "2024-05-17", "--to", "2024-05-17"});
    EXPECT_EQ(russian.exitCode, 0) << russian.err.toStdString();
    QFile russianCsv(russianOut);
    ASSERT_TRUE(russianCsv.open(QIODevice::ReadOnly));
    // Semicolons separate the columns here, so commas serve as decimal signs: 1234567.125 becomes
    // 1234567,125 and 12.5 becomes 12,5. The direct line's row of the same day is left out by
    // --node.
    const QString rows = QString(header).replace(',', ';') + '\n' + "12345;" + nodeName +
                         ";day;2024-05-17T00:00:00;2024-05-18T00:00:00;2;V;m3;1234567,125;true;"
                         "2024-05-18T03:15:00;\n12345;" +
                         nodeName +
                         ";hour;2024-05-17T05:00:00;2024-05-17T06:00:00;1;G;m3/h;12,5;true;"
                         "2024-05-18T03:15:00;\n12345;" +
                         nodeName +
                         ";hour;2024-05-17T06:00:00;2024-05-17T07:00:00;1;G;m3/h;;false;"
                         "2024-05-18T03:15:00;unanswered\n";
    // Compared as bytes, because the file must begin with the UTF-8 byte order mark and decoding
    // to QString would drop it.
    EXPECT_EQ(russianCsv.readAll(), "\xEF\xBB\xBF" + rows.toUtf8());
}

TEST_P(StoreExport, UsageErrorsWriteNothing) {
    const QString out = folder.filePath(QStringLiteral("out.csv"));
    const QList<QStringList> usage = {
        {"--node", nodeName, "--serial", "12345"},
        // Several nodes are a statement's; an export would keep the last one unseen.
        {"--node", nodeName, "--node", "Насосная"},
        {"--serial", "12345", "--serial", "777"},
        {"--from", "17.05.2024"},
        {"--from", "2024-05-18", "--to", "2024-05-17"},
        {folder.filePath(QStringLiteral("some_chas.txt"))},
    };
    for (const QStringList& options : usage) {
        SCOPED_TRACE(options.join(' ').toStdString());
        const Run run = flowview(QStringList{"--csv", out, "--store", url} + options);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_FALSE(QFile::exists(out));
    }
    // The store's filters on a report export would be silently ignored: refused.
    const Run run = flowview({"--csv", out, "--serial", "777", folder.path()});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("need --store")) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

TEST_P(StoreExport, ReaderFiltersBindTheirValues) {
    // A filter value that would break a query built by pasting text matches nothing and
    // leaves the store as it was.
    auto db = openStore();
    ASSERT_TRUE(db);
    store::ReadingFilter filter;
    filter.node = QStringLiteral("x' OR '1'='1");
    int rows = 0;
    QString error;
    EXPECT_TRUE(store::readReadings(
        db->database(), filter, [&](const store::ReadingRow&) { return ++rows, true; }, &error))
        << error.toStdString();
    EXPECT_EQ(rows, 0);
    filter.node.reset();
    filter.serial = QStringLiteral("1'; DROP TABLE meters; --");
    EXPECT_TRUE(store::readReadings(
        db->database(), filter, [&](const store::ReadingRow&) { return ++rows, true; }, &error));
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(count(*db, QStringLiteral("meters")), 2);

    const auto meters = store::listMeters(db->database(), &error);
    ASSERT_TRUE(meters) << error.toStdString();
    ASSERT_EQ(meters->size(), 2);
    EXPECT_EQ(meters->at(0).serial, "777");
    EXPECT_EQ(meters->at(0).node, "");
    EXPECT_EQ(meters->at(0).lastRead, "2024-05-18T04:00:00");
    EXPECT_EQ(meters->at(1).serial, "12345");
    EXPECT_EQ(meters->at(1).node, nodeName);
    EXPECT_EQ(meters->at(1).unanswered, 1);
}

// The viewer's list of a store: one row for each meter behind each node, with the latest read
// that gave one of its values and the values still unanswered.
TEST_P(StoreExport, ListsEachMeterBehindEachNodeWithItsLatestReadOfValues) {
    auto db = openStore();
    ASSERT_TRUE(db);
    const auto write = [&](store::MeterRead read) {
        read.program = QStringLiteral("vq530read");
        read.call = true;
        read.serial = 12345;
        const store::WriteOutcome outcome = db->write(read);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
    };
    store::MeterRead node3;
    node3.node = 3;
    node3.nodeName = nodeName;
    node3.nodePhone = QStringLiteral("ATD+79000000003");
    // A clock read gives no archive value: the node's latest read of values stays the one before.
    store::MeterRead clockOnly = node3;
    clockOnly.started = at(19, 2);
    clockOnly.clock = records::ClockRecord{at(19, 2), at(19, 2), true};
    write(clockOnly);
    // The meter moved to another node: a row of its own there.
    store::MeterRead moved;
    moved.node = 4;
    moved.nodeName = QStringLiteral("Склад");
    moved.nodePhone = QStringLiteral("ATD+79000000004");
    moved.started = at(20, 2);
    moved.values << value(RecordKind::Hour, at(19, 5), 1, Quantity::FlowRate, 4.5);
    write(moved);

    QString error;
    auto meters = store::listMeters(db->database(), &error);
    ASSERT_TRUE(meters) << error.toStdString();
    ASSERT_EQ(meters->size(), 3);
    EXPECT_EQ(meters->at(1).node, nodeName);
    EXPECT_EQ(meters->at(1).lastRead, "2024-05-18T03:15:00");
    EXPECT_EQ(meters->at(1).unanswered, 1);
    EXPECT_EQ(meters->at(2).serial, "12345");
    EXPECT_EQ(meters->at(2).node, "Склад");
    EXPECT_EQ(meters->at(2).lastRead, "2024-05-20T02:00:00");
    EXPECT_EQ(meters->at(2).unanswered, 0);

    // A night that reached the meter but had no answer to any value of a new hour gave
    // nothing: the latest read of values stays the one before, its hour is unanswered.
    store::MeterRead silent = node3;
    silent.started = at(20, 3);
    silent.values << value(RecordKind::Hour, at(19, 0), 1, Quantity::FlowRate, 0, false)
                  << value(RecordKind::Hour, at(19, 0), 2, Quantity::FlowRate, 0, false);
    write(silent);
    meters = store::listMeters(db->database(), &error);
    ASSERT_TRUE(meters) << error.toStdString();
    ASSERT_EQ(meters->size(), 3);
    EXPECT_EQ(meters->at(1).lastRead, "2024-05-18T03:15:00");
    EXPECT_EQ(meters->at(1).unanswered, 3);

    // The unanswered hour answered at last: the value and its read move to the new read.
    store::MeterRead answered = node3;
    answered.started = at(21, 2);
    answered.values << value(RecordKind::Hour, at(17, 6), 1, Quantity::FlowRate, 6.25);
    write(answered);
    meters = store::listMeters(db->database(), &error);
    ASSERT_TRUE(meters) << error.toStdString();
    ASSERT_EQ(meters->size(), 3);
    EXPECT_EQ(meters->at(1).lastRead, "2024-05-21T02:00:00");
    EXPECT_EQ(meters->at(1).unanswered, 2);

    // Each named node's latest call, whatever it brought, and one that never reached its
    // meter; the direct line is no node.
    store::MeterRead unreached;
    unreached.program = QStringLiteral("vq530read");
    unreached.call = true;
    unreached.node = 6;
    unreached.nodeName = QStringLiteral("Насосная");
    unreached.nodePhone = QStringLiteral("ATD+79000000006");
    unreached.started = at(21, 3);
    unreached.failures << QStringLiteral("the meter did not answer the connection start");
    ASSERT_TRUE(db->write(unreached).ok);
    const auto calls = store::listLastCalls(db->database(), &error);
    ASSERT_TRUE(calls) << error.toStdString();
    QStringList got;
    for (const store::NodeCall& call : *calls)
        got << call.node + u' ' + call.lastCall;
    EXPECT_EQ(got, (QStringList{nodeName + QStringLiteral(" 2024-05-21T02:00:00"),
                                QStringLiteral("Насосная 2024-05-21T03:00:00"),
                                QStringLiteral("Склад 2024-05-20T02:00:00")}));
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreExport, testing::Values(Engine::Sqlite, Engine::Postgres),
                         engineName);

// The SQLite file is never the output, and an SQLite file that is not there is not created.
class SqliteStoreExport : public StoreExport {};

TEST_P(SqliteStoreExport, TheStoreFileIsNeverOverwrittenNorCreated) {
    // For SQLite the fixture's url is the plain path of the file, so it can be opened here and
    // also given as the output.
    QFile file(url);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
    file.close();
    Run run = flowview({"--csv", url, "--store", url});
    EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256), before);

    const QString missing = folder.filePath(QStringLiteral("none/readings.sqlite"));
    const QString out = folder.filePath(QStringLiteral("out.csv"));
    run = flowview({"--csv", out, "--store", missing});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.err.contains(missing)) << run.err.toStdString();
    EXPECT_FALSE(QFile::exists(missing));
    // A store that fails to open must not leave an output behind, not even an empty one.
    EXPECT_FALSE(QFile::exists(out));
}

// Only SQLite, since the test needs a store that is one file.
INSTANTIATE_TEST_SUITE_P(Sqlite, SqliteStoreExport, testing::Values(Engine::Sqlite), engineName);

} // namespace
