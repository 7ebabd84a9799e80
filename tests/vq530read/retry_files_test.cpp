#include "common/reliability_log.h"
#include "reader_fixture.h"
#include "vq530read/exports.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QMap>
#include <set>

namespace {

// The monthly report over the direct line: the connection start's six requests, then one
// request per value of the nine, each tried eleven times before it counts as unanswered.
constexpr int startRequests = 6;
constexpr int monthlyValues = 9;
constexpr int triesPerValue = 11;

struct RetryCase {
    const char* what;
    std::set<int> firstFails;  // the monthly values the first try leaves unanswered
    std::set<int> secondFails; // the same for the retry
    bool minuteChanges;        // the retry names its files after a later minute
    int keptTry;               // 1 or 2: whose blocks the files keep and whose values are reported
};

class RetryFiles : public ReaderFixture, public testing::WithParamInterface<RetryCase> {
protected:
    static QDateTime laterMinute() { return fixedClock().addSecs(60); }

    // Makes the try whose first request is number `first` leave `failing` unanswered; returns
    // how many requests that try makes.
    int failValues(int first, const std::set<int>& failing) {
        int number = first + startRequests;
        for (int value = 0; value < monthlyValues; ++value) {
            if (!failing.contains(value)) {
                ++number;
                continue;
            }
            for (int t = 0; t < triesPerValue; ++t)
                simulator->injectFault(number++, vq530sim::Fault::CorruptChecksum);
        }
        return number - first;
    }

    static vq530read::ReadPlan monthlyPlan(int retries) {
        auto plan = ReaderFixture::plan();
        plan.retries = retries;
        plan.choice.monthly = true;
        plan.choice.monthlyMonth = QDate(2024, 4, 1);
        return plan;
    }

    QMap<QString, QByteArray> takeArcFiles() {
        QMap<QString, QByteArray> files;
        for (const QString& name : arcFiles()) {
            files.insert(name, arcFile(name));
            EXPECT_TRUE(QFile::remove(arcFolder() + u'/' + name));
        }
        return files;
    }
};

TEST_P(RetryFiles, KeepEachReportOnceFromTheTryThatIsReported) {
    const RetryCase& c = GetParam();
    startSimulator();
    const std::set<int>& keptFails = c.keptTry == 1 ? c.firstFails : c.secondFails;

    // The kept try alone, as a single run makes it: the files and the reading to expect.
    clock = c.keptTry == 2 && c.minuteChanges ? laterMinute : fixedClock;
    const int alone = failValues(1, keptFails);
    run(monthlyPlan(0));
    ASSERT_EQ(simulator->requestCount(), alone);
    ASSERT_EQ(doneReadings.size(), 1);
    const vq530read::NodeReading expected = doneReadings.takeFirst();
    const QMap<QString, QByteArray> expectedFiles = takeArcFiles();
    ASSERT_EQ(expectedFiles.size(), 4);
    simulator->clearFaults();
    simulator->clearLog();

    // A file of the first try's name already holds an earlier reading: it stays as it was.
    const QString earlierName = QStringLiteral("812D2024_05_17_12_30_mes.txt");
    const QByteArray earlier = "an earlier reading\r\n";
    {
        QFile file(arcFolder() + u'/' + earlierName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(earlier);
    }

    const int firstTry = failValues(1, c.firstFails);
    failValues(firstTry + 1, c.secondFails);
    clock = [&] {
        return c.minuteChanges && simulator->requestCount() >= firstTry ? laterMinute()
                                                                        : fixedClock();
    };
    const auto result = run(monthlyPlan(1));
    EXPECT_EQ(result.exitCode, keptFails.empty() ? 0 : 1) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("the report files keep try %1 of 2").arg(c.keptTry)))
        << log.toStdString();

    // The files: the kept try's bytes, behind what was there before the run.
    QMap<QString, QByteArray> want = expectedFiles;
    want[earlierName].prepend(earlier);
    QMap<QString, QByteArray> got;
    for (const QString& name : arcFiles())
        got.insert(name, arcFile(name));
    EXPECT_EQ(got.keys(), want.keys());
    for (auto it = want.cbegin(); it != want.cend(); ++it)
        EXPECT_EQ(got.value(it.key()), it.value()) << it.key().toStdString();

    // The reading reported (the store's, the CSV's, the JSON's) is the kept try's.
    ASSERT_EQ(doneReadings.size(), 1);
    const vq530read::NodeReading& reading = doneReadings[0];
    EXPECT_EQ(reading.reportStamp, expected.reportStamp);
    EXPECT_EQ(reading.failures, expected.failures);
    EXPECT_TRUE(reading.monthlyComplete);
    ASSERT_EQ(reading.monthly.size(), expected.monthly.size());
    for (qsizetype i = 0; i < reading.monthly.size(); ++i) {
        EXPECT_EQ(reading.monthly[i].answered, expected.monthly[i].answered) << i;
        EXPECT_EQ(vq530read::exportNumber(reading.monthly[i].value, reading.monthly[i].answered),
                  vq530read::exportNumber(expected.monthly[i].value, expected.monthly[i].answered))
            << i;
    }
    const QJsonObject json = vq530read::nodeJson(reading);
    EXPECT_EQ(json["reportStamp"].toString(), expected.reportStamp);
    EXPECT_EQ(json["archives"].toArray().size(), monthlyValues);
    if (!HasFailure())
        reportReliability("node retried after a failed try: report files and exports",
                          "5 cases (retry answers, retry fails too; same or later minute)",
                          "each report once, from the kept try, byte for byte as a single run; "
                          "earlier contents kept; exports agree");
}

INSTANTIATE_TEST_SUITE_P(
    Table, RetryFiles,
    testing::Values(RetryCase{"retry answers in the same minute", {0}, {}, false, 2},
                    RetryCase{"retry answers a minute later", {0}, {}, true, 2},
                    RetryCase{"retry fails too and answers more", {0, 3}, {5}, false, 2},
                    RetryCase{"retry fails too and answers less", {4}, {1, 2}, false, 1},
                    RetryCase{
                        "retry fails too a minute later, answering less", {4}, {1, 2}, true, 1}),
    [](const testing::TestParamInfo<RetryCase>& info) {
        std::string name = info.param.what;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(ch); }, '_');
        return name;
    });

// A report cut short leaves no block in its file; its rows say they are not complete. What the
// meter answered before the cut is among them, whether the operation hands its values out as
// it reads them (the archive reports) or once it has read them all (the current values).
TEST_F(ReaderFixture, RowsOfACutReportAreMarkedIncomplete) {
    struct CutCase {
        const char* what;
        bool monthly; // else the current values
        const char* csvFile;
    };
    const CutCase cases[] = {{"monthly report", true, "monthly.csv"},
                             {"current values", false, "current.csv"}};
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.what);
        doneReadings.clear();
        startSimulator();
        auto plan = ReaderFixture::plan();
        plan.choice.clock = true;
        plan.choice.monthly = c.monthly;
        plan.choice.monthlyMonth = QDate(2024, 4, 1);
        plan.choice.current = !c.monthly;
        // The stop comes after four of the operation's requests.
        const auto result = run(plan, [&] { return simulator->requestCount() >= 6 + 1 + 4; });
        EXPECT_EQ(result.exitCode, 1);
        ASSERT_EQ(doneReadings.size(), 1);
        const vq530read::NodeReading& reading = doneReadings[0];
        const QList<records::ValueRecord>& values = c.monthly ? reading.monthly : reading.current;
        EXPECT_FALSE(c.monthly ? reading.monthlyComplete : reading.currentComplete);
        ASSERT_FALSE(values.isEmpty());
        const auto answered = std::count_if(
            values.begin(), values.end(), [](const records::ValueRecord& v) { return v.answered; });
        EXPECT_GE(answered, 3); // the fourth request is the one the stop cuts
        EXPECT_LT(answered, c.monthly ? monthlyValues : 17);
        if (c.monthly) {
            EXPECT_TRUE(arcFile("812D2024_05_17_12_30_mes.txt").isEmpty());
        }
        for (const vq530read::CsvTable& table : vq530read::csvTables(reading)) {
            if (table.fileName != QLatin1String(c.csvFile))
                continue;
            const qsizetype complete = table.header.indexOf("complete");
            ASSERT_GE(complete, 0);
            ASSERT_EQ(table.rows.size(), values.size());
            for (const QStringList& row : table.rows)
                EXPECT_EQ(row.value(complete), "false");
        }
        const QJsonObject json = vq530read::nodeJson(reading);
        for (const auto& value : json[c.monthly ? "archives" : "current"].toArray())
            EXPECT_FALSE(value.toObject()["complete"].toBool(true));
        if (c.monthly && !HasFailure())
            reportReliability("report cut by a stop: CSV and JSON rows",
                              std::to_string(reading.monthly.size()) + " rows of a cut report",
                              "each marked complete=false; no block in the report file");
    }
}

} // namespace
