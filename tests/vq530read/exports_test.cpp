/*
 * Checks that what a reader run collected from a meter comes out unchanged in the JSON and CSV
 * exports, and that appending to export files keeps them whole. One fixture reads a simulated
 * meter with two planted gaps, a NaN and an unanswered value, and both formats are compared with
 * the same expected lists. Other tests build readings by hand to try labels, cells, parameter
 * flags, a file size limit, a foreign header and parallel writers. The last fixture changes the
 * meter's or the PC's clock before a run and follows the drift into the log, the tables and the
 * store record.
 */
#include "common/file_size_limit.h"
#include "reader_fixture.h"
#include "vq530read/exports.h"
#include "vq530read/node_store.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cmath>
#include <thread>

namespace {

// The simulated meter's documented values (tools/vq530sim/simulator.h): channel divisors from
// G max 50, 500, 5, 20000 are 100, 10, 1000 and 0.1; totals t(i) = 123456 (i + 1); the monthly
// record of a 30-day month holds perDay[c] * 30 per channel, 239000 * 30 for Tc and
// (200000 - 10000 n) * 30 for Bn.
constexpr double divisors[4] = {100, 10, 1000, 0.1};
// Raw units added per day for channels 1 to 4; a month's volume is this times 30 over the
// channel's divisor. For channel 2 that is 48211 * 30 / 10 = 144633 m3.
constexpr double perDay[4] = {48123, 48211, 12007, 19213};

// One exported value as both formats must show it. Channel 0 marks a value of the whole meter
// (Tc), and an empty value means null in JSON and an empty cell in CSV.
struct Expected {
    QString record;
    int channel;
    QString quantity;
    QString unit;
    std::optional<double> value;
    // The one unanswered value; G2's NaN was answered, and is only no number.
    bool unanswered() const { return record == "month" && channel == 1 && quantity == "V"; }
};

// The 13 current values in export order: the comparisons go by position, so the order here is part
// of what is tested.
QList<Expected> expectedCurrent() {
    QList<Expected> list;
    // Channel 2 has no value because SetUp makes its G a NaN; the others are 12.5, 15 and 16.25.
    for (int c = 1; c <= 4; ++c)
        list << Expected{"current", c, "G", "m3/h",
                         c == 2 ? std::nullopt : std::optional<double>(12.5 + 1.25 * (c - 1))};
    for (int c = 1; c <= 4; ++c)
        list << Expected{"current", c, "V", "m3", 123456.0 * c / divisors[c - 1]};
    // The totals run on from the volumes: t(8) is Tc with the factor 9, so B1 is t(9) with the
    // factor 10, giving 1234560 / 10000 = 123.456 h.
    for (int c = 1; c <= 4; ++c)
        list << Expected{"current", c, "B", "h", 123456.0 * (9 + c) / 10000};
    list << Expected{"current", 0, "Tc", "h", 123456.0 * 9 / 10000};
    return list;
}

// The nine monthly values in export order, with Tc before the B values, where the current list has
// it last.
QList<Expected> expectedMonthly() {
    QList<Expected> list;
    // V1 has no value, since SetUp spoils every try of its request.
    for (int c = 1; c <= 4; ++c)
        list << Expected{"month", c, "V", "m3",
                         c == 1 ? std::nullopt
                                : std::optional<double>(perDay[c - 1] * 30 / divisors[c - 1])};
    list << Expected{"month", 0, "Tc", "h", 239000.0 * 30 / 10000};
    // B1 comes to 190000 * 30 / 10000 = 570 h, and each further channel to 30 h less.
    for (int n = 1; n <= 4; ++n)
        list << Expected{"month", n, "B", "h", (200000.0 - 10000 * n) * 30 / 10000};
    return list;
}

// Does one read of clock, current values and April's month before each test, so the JSON and the
// CSV test judge the same kind of reading.
class Exports : public ReaderFixture {
protected:
    // The order matters: the simulator must exist before its model and faults are set, and both
    // must be set before the run. A failed ASSERT here keeps the test body from running, so
    // doneReadings[0] is there whenever a body uses it.
    void SetUp() override {
        ReaderFixture::SetUp();
        startSimulator();
        // G2 answers NaN; V1 of April's monthly record never answers well (its eleven tries are the
        // requests after the connection start, the clock and the current values).
        simulator->withModel(
            [](vq530sim::MeterModel& model) { model.setRawValue(4, 1, 0x7FC00000u); });
        // Request numbers count from 1: 6 + 1 + 17 = 24 requests come first, so V1's tries are 25
        // to 35. Reading another report before the monthly one, or changing how many requests come
        // earlier, would move the faults onto other values.
        const int firstMonthly = 6 + 1 + 17 + 1;
        for (int request = firstMonthly; request < firstMonthly + 11; ++request)
            simulator->injectFault(request, vq530sim::Fault::CorruptChecksum);
        auto plan = ReaderFixture::plan();
        plan.choice.clock = plan.choice.current = plan.choice.monthly = true;
        plan.choice.monthlyMonth = QDate(2024, 4, 1);
        result = run(plan);
        ASSERT_EQ(doneReadings.size(), 1);
    }
    // The outcome of the run in SetUp, kept for the tests to check.
    vq530read::RunResult result;
};

// The run fails because of V1 alone among the month's 4 + 1 + 4 = 9 values, yet the reading is
// exported with everything that was answered.
TEST_F(Exports, JsonReadsBackAsTheMetersValuesWithNullForNoValue) {
    EXPECT_EQ(result.exitCode, 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QLatin1String("monthly 2024-04: FAILED, 1 of 9 values unanswered")))
        << log.toStdString();
    const QByteArray line = vq530read::nodeJsonLine(doneReadings[0]);
    // A node takes exactly one line, with its only line break at the end, so that lines appended
    // one after another can be parsed one by one.
    ASSERT_TRUE(line.endsWith('\n'));
    ASSERT_EQ(line.count('\n'), 1);
    QJsonParseError error{};
    const QJsonObject node = QJsonDocument::fromJson(line, &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();

    // A read without a node list has no node number: null here, an empty first cell in the CSV.
    EXPECT_TRUE(node["node"].isNull());
    EXPECT_FALSE(node["ok"].toBool());
    EXPECT_EQ(node["serial"].toDouble(), 812);
    EXPECT_EQ(node["clock"].toString(), "2024-05-17T12:30:45");
    EXPECT_EQ(node["reportStamp"].toString(), "812D2024_05_17_12_30");

    // A failed ASSERT leaves only this lambda, not the test, but it does stop the loop before it
    // indexes past the shorter list.
    const auto compare = [](const QJsonArray& values, const QList<Expected>& expected) {
        ASSERT_EQ(values.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            const QJsonObject v = values[i].toObject();
            const Expected& e = expected[i];
            EXPECT_EQ(v["record"].toString(), e.record) << i;
            EXPECT_EQ(v["channel"].toInt(), e.channel) << i;
            EXPECT_EQ(v["quantity"].toString(), e.quantity) << i;
            EXPECT_EQ(v["unit"].toString(), e.unit) << i;
            EXPECT_TRUE(v["complete"].toBool()) << i;
            // G2 and V1 both have a null value; only the flag tells them apart.
            EXPECT_EQ(v["flags"].toArray(),
                      e.unanswered() ? QJsonArray{QStringLiteral("unanswered")} : QJsonArray())
                << i;
            if (e.value)
                EXPECT_DOUBLE_EQ(v["value"].toDouble(), *e.value) << i;
            else
                EXPECT_TRUE(v["value"].isNull()) << i;
        }
    };
    compare(node["current"].toArray(), expectedCurrent());
    const QJsonArray archive = node["archives"].toArray();
    compare(archive, expectedMonthly());
    for (const auto& value : archive) {
        EXPECT_EQ(value.toObject()["report"].toString(), "monthly");
        EXPECT_EQ(value.toObject()["time"].toString(), "2024-04");
    }
}

// The same reading is appended twice, so each file must hold one header and every row two times.
TEST_F(Exports, CsvReadsBackAsTheMetersValuesWithEmptyCellsForNoValue) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The csv subfolder does not exist yet, so the first append has to create it. An empty
    // returned string means success.
    const QString csvFolder = folder.path() + "/csv";
    ASSERT_TRUE(vq530read::appendCsv(csvFolder, doneReadings[0]).isEmpty());
    ASSERT_TRUE(vq530read::appendCsv(csvFolder, doneReadings[0]).isEmpty()); // appended

    // Splits a file into rows and cells. Cutting at each comma works only because no cell of this
    // reading needs quotes. The checks inside are EXPECTs, as an ASSERT cannot be used in a
    // function that returns a value.
    const auto rowsOf = [&](const QString& name) {
        QFile file(csvFolder + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
        QList<QStringList> rows;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) {
                // Rows end in CR LF; the split took the LF, and the CR is cut off here so that it
                // does not end up in the last cell.
                EXPECT_TRUE(line.endsWith('\r'));
                rows << QString::fromUtf8(line.chopped(1)).split(u',');
            }
        return rows;
    };
    const auto check = [](const QList<QStringList>& rows, const QList<Expected>& expected,
                          const QString& time) {
        // For the month this is 1 + 2 * 9 = 19 rows.
        ASSERT_EQ(rows.size(), 1 + 2 * expected.size());
        EXPECT_EQ(rows[0].join(u','),
                  "node,name,serial,record,time,channel,quantity,unit,value,complete,flags");
        for (int i = 0; i < 2 * expected.size(); ++i) {
            const QStringList& row = rows[1 + i];
            // The remainder starts the expected list again for the second append: of the month's
            // rows, row 9 is compared with entry 0.
            const Expected& e = expected[i % expected.size()];
            ASSERT_EQ(row.size(), 11);
            EXPECT_EQ(row[2], "812");
            EXPECT_EQ(row[9], "true"); // the report ran to its end
            EXPECT_EQ(row[3], e.record);
            EXPECT_EQ(row[4], time);
            // Tc belongs to no channel, and its cell is empty rather than 0.
            EXPECT_EQ(row[5], e.channel == 0 ? QString() : QString::number(e.channel));
            EXPECT_EQ(row[6], e.quantity);
            EXPECT_EQ(row[7], e.unit);
            EXPECT_EQ(row[10], e.unanswered() ? "unanswered" : "") << i;
            if (e.value)
                EXPECT_DOUBLE_EQ(row[8].toDouble(), *e.value) << i;
            else
                EXPECT_TRUE(row[8].isEmpty()) << i;
        }
    };
    // Archive rows carry their period, here just the month; current rows carry the PC's time of
    // the read, not the meter's 12:30:45.
    check(rowsOf("monthly.csv"), expectedMonthly(), "2024-04");
    check(rowsOf("current.csv"), expectedCurrent(), "2024-05-17T12:30:05");
    const auto clock = rowsOf("clock.csv");
    ASSERT_EQ(clock.size(), 3);
    EXPECT_EQ(clock[0].join(u','), "node,name,serial,pc_time,meter_time,drift_s");
    // The drift is the meter's time less the PC's, positive when the meter is ahead: 12:30:45 -
    // 12:30:05 = 40 s.
    EXPECT_EQ(clock[1].join(u','), ",,812,2024-05-17T12:30:05,2024-05-17T12:30:45,40");
    EXPECT_FALSE(QFile::exists(csvFolder + "/hourly.csv")); // nothing read, no file
}

// Node 0 is labelled "meter" even when it has a name, and a "%1" in a name must survive the
// formatting as plain text. The escape character and the tab each become "?", because a terminal
// showing the label would act on them.
TEST(TargetLabels, KeepNoControlCharacterOfTheNodeFile) {
    EXPECT_EQ(vq530read::targetLabel({0, "x", "ATD1"}), "meter");
    EXPECT_EQ(vq530read::targetLabel({3, "", "ATD1"}), "node 3");
    EXPECT_EQ(vq530read::targetLabel({3, "Узел %1", "ATD1"}), "node 3 (Узел %1)");
    EXPECT_EQ(vq530read::targetLabel({4, "a\x1b[2Jb\tc", "ATD1"}), "node 4 (a?[2Jb?c)");
}

// A comma, a quote or a line break calls for quotes, and inner quotes are doubled. Numbers keep as
// many digits as they need to read back the same, hence the 17 digits of 0.1 + 0.2; a NaN, an
// infinity or a false second argument gives an empty cell, even for 5.
TEST(CsvFields, AreQuotedOnlyWhenTheyMustBe) {
    EXPECT_EQ(vq530read::csvField("Котельная №1"), "Котельная №1");
    EXPECT_EQ(vq530read::csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(vq530read::csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(vq530read::csvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(vq530read::exportNumber(std::nan("")), "");
    EXPECT_EQ(vq530read::exportNumber(-HUGE_VAL), "");
    EXPECT_EQ(vq530read::exportNumber(1234.56), "1234.56");
    EXPECT_EQ(vq530read::exportNumber(0.1 + 0.2), "0.30000000000000004");
    EXPECT_EQ(vq530read::exportNumber(5, false), "");
}

// A parameter the meter did not answer is told from one it answered with no number (NaN, an
// infinity) in the CSV and the JSON alike, as every other value is.
TEST(ParameterExports, MarkTheParametersTheMeterDidNotAnswer) {
    vq530read::NodeReading reading;
    reading.serial = 812;
    reading.parametersComplete = true;
    // The last case holds a finite number, so only its answered mark can keep that number out of
    // the exports.
    const struct {
        double value;
        bool answered;
        QString valueCell;
        QString flags;
    } cases[] = {
        {5, true, "5", ""},
        {std::nan(""), true, "", ""},
        {HUGE_VAL, true, "", ""},
        {2.3694278e-38, false, "", "unanswered"}, // the reply's fill
    };
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i)
        reading.parameters << records::ParameterRecord{i, QStringLiteral("P"), 0, cases[i].value,
                                                       cases[i].answered};

    QList<QStringList> rows;
    QStringList header;
    for (const vq530read::CsvTable& table : vq530read::csvTables(reading))
        if (table.fileName == "parameters.csv") {
            header = table.header;
            rows = table.rows;
        }
    EXPECT_EQ(header.join(u','), "node,name,serial,index,parameter,channel,value,complete,flags");
    const QJsonArray json = vq530read::nodeJson(reading)["parameters"].toArray();
    ASSERT_EQ(rows.size(), std::size(cases));
    ASSERT_EQ(json.size(), std::size(cases));
    for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
        SCOPED_TRACE(i);
        // The width is checked against the header before cells 6 (value) and 8 (flags) are taken
        // by position.
        ASSERT_EQ(rows[i].size(), header.size());
        EXPECT_EQ(rows[i][6], cases[i].valueCell);
        EXPECT_EQ(rows[i][8], cases[i].flags);
        const QJsonObject parameter = json[i].toObject();
        EXPECT_EQ(parameter["flags"].toArray(),
                  cases[i].flags.isEmpty() ? QJsonArray() : QJsonArray{cases[i].flags});
        EXPECT_EQ(parameter["value"].isNull(), cases[i].valueCell.isEmpty());
    }
}

// A reading of many parameters, so that its parameters.csv rows take several kilobytes.
vq530read::NodeReading manyParameters(int node) {
    // The node number is also part of the name, so each row's beginning tells which append wrote
    // it.
    vq530read::NodeReading reading;
    reading.target = {node, QStringLiteral("Котельная %1").arg(node), "ATD1"};
    reading.serial = 812;
    reading.parametersComplete = true;
    for (int i = 0; i < 200; ++i)
        reading.parameters << records::ParameterRecord{i, QStringLiteral("Параметр %1").arg(i), 0,
                                                       1234.5 + i, true};
    return reading;
}

// Gives an empty array both for an empty file and for one that cannot be opened.
QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A write that runs out of room leaves the file as it was, not a cut row that every later
// night's rows would follow; the message names the file and the cause.
TEST(ExportFiles, AWriteOutOfRoomLeavesNoCutLine) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csv = folder.path() + "/parameters.csv";
    ASSERT_TRUE(vq530read::appendCsv(folder.path(), manyParameters(1)).isEmpty());
    const QByteArray before = fileBytes(csv);
    // Makes sure the next node's rows, about as long, cannot fit into the 1000 bytes left below.
    ASSERT_GT(before.size(), 4000);

    const QString jsonPath = folder.path() + "/nodes.jsonl";
    QFile json(jsonPath);
    // Unbuffered, so that a failed write shows in the append itself and not in a later flush.
    ASSERT_TRUE(json.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered));
    const QByteArray line = vq530read::nodeJsonLine(manyParameters(2));
    ASSERT_TRUE(vq530read::appendWhole(json, {}, line).isEmpty());
    // Room for a part of the next rows only.
    {
        // The limit is on the size of the whole file, so it is the present size plus 1000 bytes.
        // The braces end it before the later append, which must succeed.
        FileSizeLimit limit(static_cast<rlim_t>(before.size() + 1000));
        EXPECT_EQ(vq530read::appendCsv(folder.path(), manyParameters(3)),
                  "cannot write " + csv + ": File too large");
    }
    {
        FileSizeLimit limit(static_cast<rlim_t>(line.size() + 1000));
        EXPECT_EQ(vq530read::appendWhole(json, {}, line),
                  "cannot write " + jsonPath + ": File too large");
    }
    // Comparing all bytes shows that the part which did fit was taken back as well.
    EXPECT_EQ(fileBytes(csv), before);
    EXPECT_EQ(fileBytes(jsonPath), line);

    // With room again, the next night's rows follow whole rows.
    ASSERT_TRUE(vq530read::appendCsv(folder.path(), manyParameters(4)).isEmpty());
    const QList<QByteArray> lines = fileBytes(csv).split('\n');
    // One header, 200 rows each of nodes 1 and 4, and the empty piece after the last line break:
    // 402. Node 3's failed append adds nothing.
    ASSERT_EQ(lines.size(), 1 + 2 * 200 + 1);
    for (qsizetype i = 1; i + 1 < lines.size(); ++i)
        EXPECT_TRUE(lines[i].startsWith(i <= 200 ? "1,Котельная 1," : "4,Котельная 4,")) << i;
}

// A file another version began, with other columns, gets no rows that its header does not
// name; moved away, the next run begins it anew.
TEST(ExportFiles, AFileWithOtherColumnsIsLeftAsItIs) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString csv = folder.path() + "/parameters.csv";
    // The same header as today's but without the flags column: rows of nine cells under it would
    // have one cell without a name.
    const QByteArray older = "node,name,serial,index,parameter,channel,value,complete\r\n"
                             "1,Котельная 1,812,0,Серийный номер,1,812.00,true\r\n";
    {
        QFile file(csv);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(older);
    }
    EXPECT_EQ(vq530read::appendCsv(folder.path(), manyParameters(2)),
              "cannot write " + csv +
                  ": its first line names other columns than this version writes; move it "
                  "away, and the next run starts it anew");
    EXPECT_EQ(fileBytes(csv), older);

    ASSERT_TRUE(QFile::rename(csv, csv + ".old"));
    ASSERT_TRUE(vq530read::appendCsv(folder.path(), manyParameters(2)).isEmpty());
    // The second append must accept the header that the first one wrote, and not write another.
    ASSERT_TRUE(vq530read::appendCsv(folder.path(), manyParameters(3)).isEmpty());
    const QList<QByteArray> lines = fileBytes(csv).split('\n');
    ASSERT_EQ(lines.size(), 1 + 2 * 200 + 1);
    EXPECT_EQ(lines[0], "node,name,serial,index,parameter,channel,value,complete,flags\r");
}

// Two readers appending to one folder at once (two modems' processes): the header comes once,
// and every row of both is there whole.
TEST(ExportFiles, TwoWritersAtOnceGiveOneHeaderAndWholeRows) {
    // The writers compete for the header only while the file does not exist, so each round starts
    // with a new folder.
    for (int round = 0; round < 20; ++round) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        std::vector<std::thread> writers;
        for (int node = 1; node <= 4; ++node)
            writers.emplace_back([&folder, node] {
                for (int night = 0; night < 3; ++night)
                    EXPECT_TRUE(
                        vq530read::appendCsv(folder.path(), manyParameters(node)).isEmpty());
            });
        // All threads are joined before the first ASSERT: leaving the scope with one still running
        // would end the program, and they use the folder by reference.
        for (std::thread& writer : writers)
            writer.join();
        const QList<QByteArray> lines = fileBytes(folder.path() + "/parameters.csv").split('\n');
        // 4 writers times 3 nights times 200 rows, plus the header and the last empty piece, is
        // 2402.
        ASSERT_EQ(lines.size(), 1 + 4 * 3 * 200 + 1) << round;
        EXPECT_TRUE(lines[0].startsWith("node,name,serial,")) << round;
        // Nine columns mean eight commas, so two rows run together or a cut one would show. The
        // order of the writers' rows is left open.
        for (qsizetype i = 1; i + 1 < lines.size(); ++i)
            ASSERT_EQ(lines[i].count(','), 8) << round << ": " << lines[i].toStdString();
    }
}

} // namespace

// A meter whose clock is years behind: the read is warned about in the log, and its values of
// periods after the meter's own date carry the flag in the exports.
class ClockDrift : public ReaderFixture {};

TEST_F(ClockDrift, AMeterYearsBehindIsWarnedAboutAndItsLaterPeriodsFlagged) {
    startSimulator();
    simulator->withModel([](vq530sim::MeterModel& model) {
        // The digits are year, month, day, hour and minute, with the seconds apart. The time of
        // day equals the PC's, so the drift is whole days: 912 * 86400 = 78796800 s, negative as
        // the meter is behind.
        model.setClock(2111171230u, 5); // 2021-11-17 12:30:05
    });
    auto plan = ReaderFixture::plan();
    plan.choice.clock = plan.choice.monthly = true;
    plan.choice.monthlyMonth = QDate(2024, 4, 1);
    run(plan);
    ASSERT_EQ(doneReadings.size(), 1);
    const QJsonObject node = vq530read::nodeJson(doneReadings[0]);
    EXPECT_EQ(node["clockDrift"].toInteger(),
              -QDate(2021, 11, 17).daysTo(QDate(2024, 5, 17)) * 86400);
    EXPECT_TRUE(log.contains("meter: the meter's clock (2021-11-17T12:30:05) is 912 d 0 h behind "
                             "the PC's, more than 300 s"))
        << log.toStdString();
    // April 2024 lies after the meter's own date in 2021, so all nine values carry the flag, and
    // it is their only one.
    const QJsonArray archive = node["archives"].toArray();
    ASSERT_EQ(archive.size(), 9);
    for (const auto& value : archive)
        EXPECT_EQ(value.toObject()["flags"].toArray(),
                  QJsonArray{QStringLiteral("after-meter-clock")});
}

// The PC's clock runs on while the call comes up and the reports before it are read: the PC time of
// clock.csv and the store is the one the meter's clock was compared with, so that the meter's
// time less it is the drift.
TEST_F(ClockDrift, IsTakenAgainstThePcTimeItIsExportedWith) {
    startSimulator();
    int calls = 0;
    // Every look at the clock is 700 ms later than the one before. Were the drift and the exports
    // to use separate looks, their times could fall into different seconds.
    clock = [&calls] {
        return fixedClock().addMSecs(700 * calls++);
    };
    auto plan = ReaderFixture::plan();
    plan.choice.clock = true;
    run(plan);
    ASSERT_EQ(doneReadings.size(), 1);
    const vq530read::NodeReading& reading = doneReadings[0];
    ASSERT_TRUE(reading.clockDrift.has_value());
    QList<QStringList> rows;
    for (const vq530read::CsvTable& table : vq530read::csvTables(reading))
        if (table.fileName == "clock.csv")
            rows = table.rows;
    ASSERT_EQ(rows.size(), 1);
    const QDateTime pc = QDateTime::fromString(rows[0][3], Qt::ISODate);
    const QDateTime meter = QDateTime::fromString(rows[0][4], Qt::ISODate);
    EXPECT_GT(pc, reading.started); // the connection start came first
    // Cells 3, 4 and 5 are the PC's time, the meter's time and the drift; the row must agree with
    // itself.
    EXPECT_EQ(pc.secsTo(meter), rows[0][5].toLongLong()) << rows[0].join(u',').toStdString();
    const store::MeterRead read = vq530read::meterReadOf(reading);
    ASSERT_TRUE(read.clock.has_value());
    // The time read back from the cell has no milliseconds, so the store's must be cut to the
    // whole second too.
    EXPECT_EQ(read.clock->pcTime, pc);
}
