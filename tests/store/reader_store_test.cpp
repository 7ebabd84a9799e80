// The real vq530read against the simulated meter, writing to the readings store: the default
// SQLite file and the test PostgreSQL server get the same rows, as many as the reader exported;
// a store that cannot be opened costs a log line, not the reading.

#include "store/pg_server.h"
#include "store/readings_store.h"
#include "vq530read/node_store.h"
#include "vq530read/reader_fixture.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlQuery>

namespace {

class ReaderStore : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        ASSERT_TRUE(dataHome.isValid());
    }

    // Runs the reader on the direct line; its exit code.
    int read(const QStringList& storeArguments, const QString& what = "hourly,monthly") {
        return runReader(QStringList{"--port", "5", "--read", what, "--hourly-day", "2024-05-16",
                                     "--monthly-month", "2024-04", "--json"} +
                         storeArguments);
    }

    // Runs the reader with these arguments in the fixture's prefix and data folder; its exit
    // code, its output in `out` and its log in `err`.
    int runReader(const QStringList& arguments) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VQ530_PREFIX", prefix.path());
        environment.insert("XDG_DATA_HOME", dataHome.path());
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/vq530read", arguments);
        EXPECT_TRUE(process.waitForFinished(120000));
        out = process.readAllStandardOutput();
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    // The archive values of the JSON document, each once: what the store should hold.
    qsizetype exportedValues() const {
        QSet<QString> keys;
        const QJsonObject node = QJsonDocument::fromJson(out.trimmed()).object();
        for (const QJsonValue& item : node["archives"].toArray()) {
            const QJsonObject value = item.toObject();
            if (value["time"].isNull())
                continue;
            keys.insert(value["record"].toString() + ' ' + value["time"].toString() + ' ' +
                        QString::number(value["channel"].toInt()) + ' ' +
                        value["quantity"].toString());
        }
        return keys.size();
    }

    static QStringList rows(const QString& url) {
        QString error;
        auto db = store::ReadingsStore::open(*store::parseStoreLocation(url, nullptr), &error);
        EXPECT_TRUE(db) << error.toStdString();
        QStringList rows;
        if (!db)
            return rows;
        QSqlQuery query(db->database());
        EXPECT_TRUE(query.exec("SELECT serial, node, kind, period_start, period_end, channel, "
                               "quantity, unit, value, answered FROM readings ORDER BY kind, "
                               "period_start, channel, quantity"));
        while (query.next())
            rows << QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9|%10")
                        .arg(query.value(0).toString(), query.value(1).toString(),
                             query.value(2).toString(), query.value(3).toString(),
                             query.value(4).toString(), query.value(5).toString(),
                             query.value(6).toString(), query.value(7).toString(),
                             query.value(8).toString())
                        .arg(query.value(9).toBool());
        return rows;
    }

    QTemporaryDir dataHome;
    QByteArray out;
    QString err;
};

TEST_F(ReaderStore, TheDefaultFileAndPostgresqlGetTheSameRowsAsTheExport) {
    ASSERT_TRUE(pgServer().running()) << pgServer().problem().toStdString();
    const QString pgUrl = pgServer().createDatabase();
    ASSERT_FALSE(pgUrl.isEmpty());
    startSimulator();

    ASSERT_EQ(read({}), 0) << err.toStdString();
    const qsizetype exported = exportedValues();
    ASSERT_GT(exported, 24 * 9);
    const QString sqliteFile = dataHome.path() + "/vq530/readings.sqlite";
    const QStringList fromSqlite = rows(sqliteFile);
    EXPECT_EQ(fromSqlite.size(), exported);

    ASSERT_EQ(read({"--store", pgUrl}), 0) << err.toStdString();
    EXPECT_EQ(exportedValues(), exported);
    EXPECT_EQ(rows(pgUrl), fromSqlite);

    // The same night again: no row more.
    ASSERT_EQ(read({}), 0) << err.toStdString();
    EXPECT_EQ(rows(sqliteFile), fromSqlite);
}

// The read's row keeps what the reading asked of the link: its requests, the tries that
// failed and the requests given up, as the simulator saw them and the log counted them, over
// every try of the node (the one that gave up a request is tried again).
TEST_F(ReaderStore, TheReadKeepsTheLinksCounters) {
    startSimulator();
    // Sixteen bad replies in a row: one request gives up after its last try, the next one
    // may need some of them too.
    constexpr int badReplies = 16;
    for (int request = 20; request < 20 + badReplies; ++request)
        simulator->injectFault(request, vq530sim::Fault::CorruptChecksum);
    read({}, "hourly");
    const int tries = simulator->requestCount();
    ASSERT_GT(tries, 20 + badReplies) << err.toStdString();

    int loggedRequests = 0;
    int loggedRetries = 0;
    const QRegularExpression counted(QStringLiteral(", (\\d+) requests, (\\d+) retries, "));
    for (auto match = counted.globalMatch(err); match.hasNext();) {
        const QRegularExpressionMatch line = match.next();
        loggedRequests += line.captured(1).toInt();
        loggedRetries += line.captured(2).toInt();
    }
    ASSERT_GT(loggedRequests, 0) << err.toStdString();

    QString error;
    auto db = store::ReadingsStore::open(
        *store::parseStoreLocation(dataHome.path() + "/vq530/readings.sqlite", nullptr), &error);
    ASSERT_TRUE(db) << error.toStdString();
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT requests, retries, timeouts FROM reads"));
    ASSERT_TRUE(query.next());
    ASSERT_FALSE(query.value(0).isNull());
    const int requests = query.value(0).toInt();
    const int retries = query.value(1).toInt();
    const int timeouts = query.value(2).toInt();
    EXPECT_FALSE(query.next());
    EXPECT_EQ(retries, badReplies);
    EXPECT_EQ(timeouts, 1);
    EXPECT_EQ(requests, loggedRequests);
    EXPECT_EQ(retries, loggedRetries);
    // Each try reached the meter: a request's first one and each retry, but for the given-up
    // request, whose last failed try is its retry count's and not one more.
    EXPECT_EQ(requests + retries - timeouts, tries);
}

TEST_F(ReaderStore, AStoreThatCannotBeOpenedCostsALogLineNotTheReading) {
    startSimulator();
    QFile blocker(dataHome.path() + "/not-a-folder");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString badStore = blocker.fileName() + "/readings.sqlite";
    EXPECT_EQ(read({"--store", badStore}, "monthly"), 0) << err.toStdString();
    EXPECT_EQ(err.count(QStringLiteral("cannot open the readings store ") + badStore), 1)
        << err.toStdString();
    EXPECT_EQ(exportedValues(), 9);
    bool monthlyReport = false;
    for (const QString& name : arcFiles())
        monthlyReport = monthlyReport || (name.endsWith("_mes.txt") && !arcFile(name).isEmpty());
    EXPECT_TRUE(monthlyReport);

    // --no-store writes nothing, not even the default file.
    EXPECT_EQ(read({"--no-store"}, "monthly"), 0) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dataHome.path() + "/vq530/readings.sqlite"));
}

// A server restarted between two nodes costs the second nothing: its write, which failed over
// the connection the server dropped, is made again over a new one.
TEST_F(ReaderStore, ANodeAfterTheServerRestartedIsStored) {
    ASSERT_TRUE(pgServer().running()) << pgServer().problem().toStdString();
    const QString url = pgServer().createDatabase();
    ASSERT_FALSE(url.isEmpty()) << pgServer().problem().toStdString();
    std::FILE* logFile = std::tmpfile();
    ASSERT_TRUE(logFile);
    {
        vq530read::RunLog runLog(logFile, false);
        vq530read::NodeStore nodeStore(*store::parseStoreLocation(url, nullptr), runLog);
        for (int node = 1; node <= 2; ++node) {
            vq530read::NodeReading reading;
            reading.target = vq530read::ReadTarget{node, QStringLiteral("N%1").arg(node),
                                                   QStringLiteral("ATD+7900000000%1").arg(node)};
            reading.begin(QDateTime(QDate(2024, 5, 17), QTime(1, 30)));
            reading.serial = 1000 + node;
            if (node == 2) {
                ASSERT_TRUE(pgServer().stop(true)) << pgServer().problem().toStdString();
                ASSERT_TRUE(pgServer().start()) << pgServer().problem().toStdString();
            }
            nodeStore.write(reading);
        }
        EXPECT_FALSE(nodeStore.failed());
    }
    std::rewind(logFile);
    QByteArray logged(4096, '\0');
    logged.resize(static_cast<qsizetype>(std::fread(logged.data(), 1, 4096, logFile)));
    std::fclose(logFile);
    EXPECT_FALSE(logged.contains("not written")) << logged.toStdString();

    QString error;
    auto db = store::ReadingsStore::open(*store::parseStoreLocation(url, nullptr), &error);
    ASSERT_TRUE(db) << error.toStdString();
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT n.name FROM reads r JOIN nodes n ON n.id = r.node_id ORDER BY "
                           "n.number"));
    QStringList stored;
    while (query.next())
        stored << query.value(0).toString();
    EXPECT_EQ(stored, (QStringList{"N1", "N2"}));
}

// A node the run gives up on without calling it (a row of the node list that cannot be used)
// is a failed read of its own, with the time the run named it, in either engine: it once went
// to the store without a time and was refused, costing a store error for every such node.
TEST_F(ReaderStore, ANodeThatIsNotCalledIsStoredAsAFailedRead) {
    ASSERT_TRUE(pgServer().running()) << pgServer().problem().toStdString();
    startSimulator(modemOptions(100));
    const QString list = prefix.path() + "/nodes.csv";
    QFile file(list);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,phone,address,group\nBoiler,ATD+79000000001,,\nPump,ATD+79000000002,300,\n");
    file.close();
    const QString stores[] = {dataHome.path() + "/list.sqlite", pgServer().createDatabase()};
    for (const QString& url : stores) {
        SCOPED_TRACE(url.toStdString());
        ASSERT_FALSE(url.isEmpty());
        const int exitCode = runReader({"--port", "5", "--node-list", list, "--read", "clock",
                                        "--escape-guard", "100", "--retries", "0", "--store", url});
        EXPECT_EQ(exitCode, 1) << err.toStdString();
        EXPECT_FALSE(err.contains("readings store")) << err.toStdString();

        QString error;
        auto db = store::ReadingsStore::open(*store::parseStoreLocation(url, nullptr), &error);
        ASSERT_TRUE(db) << error.toStdString();
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec("SELECT n.name, r.outcome, r.failures, CASE WHEN r.started IS NULL "
                               "THEN 0 ELSE 1 END FROM "
                               "reads r JOIN nodes n ON n.id = r.node_id ORDER BY n.number"));
        QStringList reads;
        while (query.next())
            reads << query.value(0).toString() + '|' + query.value(1).toString() + '|' +
                         query.value(2).toString() + '|' + query.value(3).toString();
        EXPECT_EQ(reads, (QStringList{"Boiler|ok||1", "Pump|failed|" + list +
                                                          " line 3: the address \"300\" is not "
                                                          "a whole number from 0 to 255|1"}));
    }
}

// A monthly volume of 239950 counts is printed in the monthly report as 240000 counts, as the
// meter's own reports print a count just short of a whole day; the JSON, CSV and the store
// keep the volume the meter gave. An hour count of 239950 is a whole day everywhere.
TEST_F(ReaderStore, AMonthlyVolumeJustShortOfAWholeDayIsExportedAndStoredAsRead) {
    startSimulator();
    const std::uint32_t april = vq530sim::makeDateCode(2024, 4, 25, 23, 0);
    const struct {
        std::uint8_t column;
        int channel;
        QString quantity;
        double exported;
        int cell; // of the report's row: V1 to V4, B1 to B4, Tc after the day
        QString reported;
    } cases[] = {
        {1, 2, "V", 23995.0, 2, "24000.00"}, // 10 counts a cubic metre
        {7, 3, "B", 24.0, 7, "24.00"},
    };
    simulator->withModel([&](vq530sim::MeterModel& model) {
        for (const auto& c : cases)
            model.setArchiveValue(12, 2, c.column, april, 239950);
    });
    const QString csvFolder = dataHome.path() + "/csv";
    ASSERT_EQ(read({"--csv", csvFolder}, "monthly"), 0) << err.toStdString();

    QByteArray report;
    for (const QString& name : arcFiles())
        if (name.endsWith("_mes.txt"))
            report = arcFile(name);
    QStringList cells;
    for (const QByteArray& line : report.split('\n'))
        if (line.startsWith("| 25:"))
            cells = QString::fromLatin1(line).split(u'|');
    ASSERT_EQ(cells.size(), 12) << report.toStdString();

    const QJsonArray archives =
        QJsonDocument::fromJson(out.trimmed()).object()["archives"].toArray();
    QFile csv(csvFolder + "/monthly.csv");
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QList<QByteArray> csvLines = csv.readAll().split('\n');
    const QStringList stored = rows(dataHome.path() + "/vq530/readings.sqlite");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.quantity.toStdString() + QString::number(c.channel).toStdString());
        EXPECT_EQ(cells[1 + c.cell].trimmed(), c.reported);

        std::optional<double> json;
        for (const QJsonValue& item : archives)
            if (item["channel"].toInt() == c.channel && item["quantity"].toString() == c.quantity)
                json = item["value"].toDouble();
        ASSERT_TRUE(json);
        EXPECT_DOUBLE_EQ(*json, c.exported);

        std::optional<double> fromCsv;
        for (const QByteArray& line : csvLines) {
            const QStringList row = QString::fromUtf8(line.trimmed()).split(u',');
            if (row.size() == 11 && row[5] == QString::number(c.channel) && row[6] == c.quantity)
                fromCsv = row[8].toDouble();
        }
        ASSERT_TRUE(fromCsv);
        EXPECT_DOUBLE_EQ(*fromCsv, c.exported);

        std::optional<double> fromStore;
        for (const QString& row : stored) {
            const QStringList fields = row.split(u'|');
            if (fields[2] == "month" && fields[5] == QString::number(c.channel) &&
                fields[6] == c.quantity)
                fromStore = fields[8].toDouble();
        }
        ASSERT_TRUE(fromStore) << stored.join(u'\n').toStdString();
        EXPECT_DOUBLE_EQ(*fromStore, c.exported);
    }
}

} // namespace
