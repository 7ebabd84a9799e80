// Readers on two hosts share one night over the PostgreSQL store: each node is taken in the
// store before it is called, so that every node is called once, by one of them; a node whose
// host died is taken once its lease has run out, and one that another host is reading is
// waited for, never called twice at once, however long its read takes.

#include "store/meter_history.h"
#include "store/night_claims.h"
#include "store/pg_server.h"
#include "store/readings_store.h"
#include "tools/vq530sim/fleet.h"
#include "vq530read/node_list.h"
#include "vq530read/node_store.h"
#include "vq530read/reader_fixture.h"
#include "vq530read/shared_night.h"

#include <QCoreApplication>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <future>
#include <thread>

namespace {

// Starts real vq530read processes with --share-night on one PostgreSQL database and judges them by
// what they leave: the requests counted by the simulated modems, the rows of night_claims and
// reads, and the log on stderr. The fixture makes a new database and a node list for each test; a
// test then links modems, starts readers on their ports and collects them with finish(). The node
// list, the simulated meters and the expected counts follow from this number, but the second
// test's "5 of 5" is written out for six.
constexpr int meters = 6;

class SharedNight : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        ASSERT_TRUE(pgServer().running()) << pgServer().problem().toStdString();
        url = pgServer().createDatabase();
        ASSERT_FALSE(url.isEmpty()) << pgServer().problem().toStdString();
        // The file is closed, and so flushed, when `list` goes out of scope at the end of SetUp,
        // before a test starts a reader on it.
        QFile list(prefix.filePath("nodes.csv"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly));
        list.write("name,phone,address,group\n");
        for (int k = 1; k <= meters; ++k)
            list.write(QStringLiteral("N%1,%2,,\n")
                           .arg(k)
                           .arg(QString::fromStdString(vq530sim::fleetNumber(k)))
                           .toUtf8());
    }

    // The modems were linked under the folder of `prefix`, so they go before the base class takes
    // its own part down; as plain members they would outlive TearDown.
    void TearDown() override {
        modems.clear();
        ReaderFixture::TearDown();
    }

    // Nodes 1 to `count` of the fleet, as the node list names them.
    static QList<vq530read::ReadTarget> fleetTargets(int count) {
        QList<vq530read::ReadTarget> targets;
        for (int k = 1; k <= count; ++k)
            targets << vq530read::ReadTarget{k, QStringLiteral("N%1").arg(k),
                                             "ATD" +
                                                 QString::fromStdString(vq530sim::fleetNumber(k))};
        return targets;
    }

    // What a run log wrote to `file`, which is closed then.
    static QByteArray loggedIn(std::FILE* file) {
        const QByteArray bytes = writtenTo(file);
        std::fclose(file);
        return bytes;
    }

    // A simulated modem linked as COM `port`, reaching the fleet of meters 1 to 6; meter 1
    // answers `firstMeterAnswers` requests of each call, then none (negative: all of them).
    // Every reply takes `roundTripMs` longer, as over a slow call.
    vq530sim::Simulator& addModem(int port, int firstMeterAnswers = -1,
                                  std::uint32_t roundTripMs = 0) {
        vq530sim::SimulatorOptions options = modemOptions(200);
        options.roundTripMs = roundTripMs;
        auto& modem = *modems.emplace_back(std::make_unique<vq530sim::Simulator>(options));
        modem.linkAsCom(prefix.path().toStdString(), port);
        for (int k = 1; k <= meters; ++k) {
            vq530sim::FleetMeter meter = vq530sim::fleetMeter(k);
            if (k == 1)
                meter.silentAfter = firstMeterAnswers;
            modem.addFleetMeter(vq530sim::fleetNumber(k), std::move(meter));
        }
        return modem;
    }

    // The reader as the program runs it, over the modem on COM `port` (a short one-off run).
    std::unique_ptr<QProcess> startReader(int port, const QStringList& more) {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VQ530_PREFIX", prefix.path());
        environment.insert("LC_ALL", "C.UTF-8");
        process->setProcessEnvironment(environment);
        const QStringList arguments = {"--port",         QString::number(port),
                                       "--node-list",    prefix.filePath("nodes.csv"),
                                       "--escape-guard", "50",
                                       "--retries",      "0",
                                       "--store",        url};
        process->start(QCoreApplication::applicationDirPath() + "/vq530read", arguments + more);
        EXPECT_TRUE(process->waitForStarted());
        return process;
    }

    static QString finish(QProcess& process, int* exitCode, int waitMs = 60000) {
        EXPECT_TRUE(process.waitForFinished(waitMs));
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardError());
    }

    struct HostRun {
        int exitCode = -1;
        QString log;
    };

    // One host of the night, in a thread of this process named `host`: vq530read over the
    // modems on COM `ports` (each in the modem groups `groups` gives it, by the ports' order)
    // and the node list nodes.csv, its night shared and every reading written to the store as
    // --share-night has it. A night is the nightly set, whose first
    // read of a meter takes half a minute; this one reads the clock alone, so that a call is
    // short: which host calls a node does not depend on what the call reads.
    std::future<HostRun> startHost(
        const QString& host, const QList<int>& ports, const QList<QStringList>& groups = {},
        int retries = 0, const std::function<bool()>& stop = [] { return false; }) {
        return std::async(std::launch::async, [this, host, ports, groups, retries, stop] {
            HostRun outcome;
            QString problem;
            const auto list = vq530read::loadNodeList(prefix.filePath("nodes.csv"), &problem);
            EXPECT_TRUE(list) << problem.toStdString();
            if (!list)
                return outcome;
            vq530read::ReadPlan hostPlan;
            for (qsizetype i = 0; i < ports.size(); ++i)
                hostPlan.otherModems << vq530read::LineChoice{
                    static_cast<std::uint8_t>(ports[i]), {}, 9600, 1, groups.value(i)};
            hostPlan.line = hostPlan.otherModems.takeFirst();
            hostPlan.modemGroups = !groups.isEmpty();
            hostPlan.viaModem = true;
            hostPlan.targets = list->targets;
            hostPlan.escapeGuard = std::chrono::milliseconds(50);
            hostPlan.retries = retries;
            hostPlan.choice.clock = true;
            const store::StoreLocation location = *store::parseStoreLocation(url, nullptr);
            std::FILE* logFile = std::tmpfile();
            {
                vq530read::RunLog runLog(logFile, false);
                vq530read::NodeStore nodeStore(location, runLog);
                meterlink::UartLine hostLine;
                vq530read::RunEnvironment environment = readerEnvironment(
                    &hostLine, [] { return QDateTime::currentDateTime(); }, stop, runLog);
                environment.nodeDone = [&](const vq530read::NodeReading& reading) {
                    nodeStore.write(reading);
                };
                environment.shareNight = [&] {
                    return std::make_unique<vq530read::SharedNight>(location, night(), host,
                                                                    hostPlan.targets, runLog);
                };
                outcome.exitCode = vq530read::runBatch(hostPlan, environment).exitCode;
                for (const int port : ports)
                    hostLine.close(static_cast<std::uint8_t>(port));
            }
            outcome.log = QString::fromUtf8(loggedIn(logFile));
            return outcome;
        });
    }

    static HostRun finish(std::future<HostRun>& host) {
        EXPECT_EQ(host.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        return host.get();
    }

    // After two hosts over the modems `first` and `second` read nodes 1 to `count`: each node
    // was called once, over one of the modems, both hosts took part, every node is marked read
    // for the night, and each went into the store once.
    void expectEachNodeReadOnce(int count, const vq530sim::Simulator& first,
                                const vq530sim::Simulator& second, const QString& logs) const {
        for (int k = 1; k <= count; ++k) {
            const int calls = (first.fleetRequestCount(vq530sim::fleetNumber(k)) > 0 ? 1 : 0) +
                              (second.fleetRequestCount(vq530sim::fleetNumber(k)) > 0 ? 1 : 0);
            EXPECT_EQ(calls, 1) << "meter " << k << "\n" << logs.toStdString();
        }
        auto db = openStore();
        ASSERT_TRUE(db);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec("SELECT count(*), count(DISTINCT host), sum(CASE WHEN done AND "
                               "outcome = 'ok' THEN 1 ELSE 0 END) FROM night_claims"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), count);
        EXPECT_EQ(query.value(1).toInt(), 2);
        EXPECT_EQ(query.value(2).toInt(), count);
        // One read of each node in the store, none doubled.
        ASSERT_TRUE(query.exec("SELECT count(*), count(DISTINCT node_id) FROM reads"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), count) << logs.toStdString();
        EXPECT_EQ(query.value(1).toInt(), count);
    }

    std::unique_ptr<store::ReadingsStore> openStore() const {
        QString error;
        auto db = store::ReadingsStore::open(*store::parseStoreLocation(url, nullptr), &error);
        EXPECT_TRUE(db) << error.toStdString();
        return db;
    }

    static QString night() { return QDate::currentDate().toString(Qt::ISODate); }
    // The node_key of node k, its dialled number and its name as the list gives them. It has to
    // equal the key the reader forms from the same row, or the claim put in beforehand would not
    // hold node 2 back.
    static QString key(int k) {
        return QStringLiteral("ATD%1|N%2")
            .arg(QString::fromStdString(vq530sim::fleetNumber(k)))
            .arg(k);
    }

    QString url;
    std::vector<std::unique_ptr<vq530sim::Simulator>> modems;
};

TEST_F(SharedNight, TwoHostsCallEveryNodeOnceBetweenThem) {
    auto& first = addModem(5);
    auto& second = addModem(6);
    auto a = startHost("a:1", {5});
    auto b = startHost("b:2", {6});
    const auto [exitA, logA] = finish(a);
    const auto [exitB, logB] = finish(b);

    EXPECT_EQ(exitA, 0) << logA.toStdString();
    EXPECT_EQ(exitB, 0) << logB.toStdString();
    expectEachNodeReadOnce(meters, first, second, logA + logB);
}

TEST_F(SharedNight, ADeadHostsNodeIsTakenAndABusyHostsNodeIsWaitedFor) {
    auto& modem = addModem(5);
    {
        auto db = openStore(); // made, with its schema, before the reader comes
        ASSERT_TRUE(db);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.prepare("INSERT INTO night_claims VALUES (?, ?, 0, ?, now() + "
                                  "make_interval(secs => ?), false, '')"));
        for (const auto& [k, host, seconds] :
             {std::tuple{1, "dead:1", -60.0}, std::tuple{2, "busy:2", 3600.0}}) {
            query.addBindValue(night());
            query.addBindValue(key(k));
            query.addBindValue(QString::fromLatin1(host));
            query.addBindValue(seconds);
            ASSERT_TRUE(query.exec()) << query.lastQuery().toStdString();
        }
        // A host that tried node 3 and failed: it is not read again, nor told as read.
        ASSERT_TRUE(query.prepare("INSERT INTO night_claims VALUES (?, ?, 2, 'failing:3', NULL, "
                                  "true, 'failed')"));
        query.addBindValue(night());
        query.addBindValue(key(3));
        ASSERT_TRUE(query.exec()) << query.lastQuery().toStdString();
    }
    auto reader = startHost("here:1", {5});
    // The busy host ends its node while the reader is at the others.
    // Once nodes 1 and 4 are read (7 requests each): node 2 was found held after node 1, and
    // is waited for.
    ASSERT_TRUE(modem.waitForRequestCount(14, std::chrono::seconds(20)));
    {
        auto db = openStore();
        ASSERT_TRUE(db);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.prepare("UPDATE night_claims SET done = true, outcome = 'ok' WHERE "
                                  "night = ? AND node_key = ?"));
        query.addBindValue(night());
        query.addBindValue(key(2));
        ASSERT_TRUE(query.exec());
    }
    const auto [exitCode, log] = finish(reader);

    EXPECT_EQ(exitCode, 0) << log.toStdString();
    EXPECT_GT(modem.fleetRequestCount(vq530sim::fleetNumber(1)), 0) << log.toStdString();
    EXPECT_EQ(modem.fleetRequestCount(vq530sim::fleetNumber(2)), 0) << log.toStdString();
    EXPECT_EQ(modem.fleetRequestCount(vq530sim::fleetNumber(3)), 0) << log.toStdString();
    EXPECT_TRUE(log.contains("node 2 (N2): read by another host this night")) << log.toStdString();
    // The wait for the busy host is told once, not at every look.
    EXPECT_EQ(log.count("node 2 (N2): held by another host; waiting until it is done with it or "
                        "its lease has run out"),
              1)
        << log.toStdString();
    EXPECT_FALSE(log.contains("node 1 (N1): held by another host")) << log.toStdString();
    EXPECT_TRUE(log.contains("node 3 (N3): failed on another host this night"))
        << log.toStdString();
    EXPECT_FALSE(log.contains("node 3 (N3): read by another host")) << log.toStdString();
    EXPECT_TRUE(log.contains("4 of 4 read")) << log.toStdString();
    EXPECT_TRUE(log.contains("1 node(s) read by other hosts this night")) << log.toStdString();
    EXPECT_TRUE(log.contains("1 node(s) failed on other hosts this night")) << log.toStdString();
}

// A host that could not read a node for its own sake, stopped in the middle of its call,
// without a modem to call over or without a modem of the node's group, gives the node back:
// another host reads it this night. The nodes it never took are the other hosts' business: it
// neither stores nor counts them as its failures.
TEST_F(SharedNight, ANodeTheHostCouldNotReadIsLeftToTheOthers) {
    struct Case {
        const char* name;
        // The first host's modems: 5 alone stops it mid-call, 7 has nothing behind it.
        QList<int> ports;
        QList<QStringList> groups;
        int retries;
        const char* firstRead;  // its summary: node 1 taken and failed, the others it read
        const char* leftThere;  // the nodes it never took
        const char* secondRead; // the second host's summary
    };
    const QList<Case> cases = {
        {"stopped in the call", {5}, {}, 0, "0 of 1 read", "5 node(s)", "6 of 6 read"},
        {"no modem", {7}, {}, 0, "0 of 1 read", "5 node(s)", "6 of 6 read"},
        {"no modem of the group",
         {5, 7},
         {{"a"}, {"b"}},
         0,
         "3 of 4 read",
         "2 node(s)",
         "3 of 3 read"},
        // Node 1 waits for a retry round, in which no modem of its group is left.
        {"no modem of the group, with a retry",
         {5, 7},
         {{"a"}, {"b"}},
         1,
         "3 of 4 read",
         "2 node(s)",
         "3 of 3 read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        modems.clear();
        url = pgServer().createDatabase();
        ASSERT_FALSE(url.isEmpty()) << pgServer().problem().toStdString();
        // Nodes 1 to 3 are called over COM7 alone, when the groups count.
        QFile list(prefix.filePath("nodes.csv"));
        ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
        list.write("name,phone,address,group\n");
        for (int k = 1; k <= meters; ++k)
            list.write(QStringLiteral("N%1,%2,,%3\n")
                           .arg(k)
                           .arg(QString::fromStdString(vq530sim::fleetNumber(k)))
                           .arg(k <= 3 ? "b" : "a")
                           .toUtf8());
        list.close();
        // Meter 1 answers the connection start, then falls silent behind its live call.
        auto& stuck = addModem(5, 6);
        auto& other = addModem(6);
        std::atomic<bool> stopped = false;
        auto first =
            startHost("first:1", c.ports, c.groups, c.retries, [&] { return stopped.load(); });
        if (c.ports == QList<int>{5}) {
            EXPECT_TRUE(stuck.waitForRequestCount(7, std::chrono::seconds(20)));
            stopped = true; // as a stop signal
        }
        const auto [exitFirst, logFirst] = finish(first);
        EXPECT_EQ(exitFirst, 1) << logFirst.toStdString();
        EXPECT_TRUE(logFirst.contains(c.firstRead)) << logFirst.toStdString();
        EXPECT_TRUE(logFirst.contains(QString(c.leftThere) +
                                      " not taken here, left to the other hosts this night"))
            << logFirst.toStdString();
        EXPECT_FALSE(logFirst.contains("failed: node 2")) << logFirst.toStdString();

        auto second = startHost("second:2", {6});
        const auto [exitSecond, logSecond] = finish(second);
        EXPECT_EQ(exitSecond, 0) << logSecond.toStdString();
        EXPECT_GT(other.fleetRequestCount(vq530sim::fleetNumber(1)), 0)
            << logFirst.toStdString() << logSecond.toStdString();
        EXPECT_FALSE(logSecond.contains("node 1 (N1): read by another host"))
            << logSecond.toStdString();
        EXPECT_TRUE(logSecond.contains(c.secondRead)) << logSecond.toStdString();
        // The first host's failed read of node 1, and the six of both that read.
        auto db = openStore();
        ASSERT_TRUE(db);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec("SELECT count(*), sum(CASE WHEN outcome = 'failed' THEN 1 ELSE 0 "
                               "END) FROM reads"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toInt(), meters + 1) << logFirst.toStdString();
        EXPECT_EQ(query.value(1).toInt(), 1) << logFirst.toStdString();
    }
}

// A read that lasts longer than the lease keeps its node: its host renews the lease while it
// is in the call, so another host asking for the node all along never takes it.
TEST_F(SharedNight, ANodeReadLongerThanItsLeaseIsNotTakenByAnotherHost) {
    constexpr auto lease = std::chrono::seconds(2);
    // The connection start and the clock, 7 requests, take twice the lease and more.
    auto& modem = addModem(5, -1, 700);
    const store::StoreLocation location = *store::parseStoreLocation(url, nullptr);
    vq530read::ReadPlan nightPlan = plan();
    nightPlan.viaModem = true;
    nightPlan.escapeGuard = std::chrono::milliseconds(50);
    nightPlan.choice.clock = true;
    nightPlan.targets = {vq530read::ReadTarget{
        1, QStringLiteral("N1"), "ATD" + QString::fromStdString(vq530sim::fleetNumber(1))}};
    prepareEnvironment = [&](vq530read::RunEnvironment& environment, vq530read::RunLog& runLog) {
        environment.shareNight = [&] {
            return std::make_unique<vq530read::SharedNight>(location, night(), "here:1",
                                                            nightPlan.targets, runLog, lease);
        };
    };

    std::atomic<bool> readOver = false;
    std::atomic<int> asked = 0;
    std::atomic<int> taken = 0;
    std::thread otherHost([&] {
        if (!modem.waitForRequestCount(1, std::chrono::seconds(20)))
            return; // the first host is in the call
        auto db = store::ReadingsStore::open(location, nullptr);
        if (!db)
            return;
        QSqlDatabase connection = db->database();
        while (!readOver) {
            if (store::claimNode(connection, night(), key(1), "other:2", lease, nullptr) ==
                store::Claim::Mine)
                ++taken;
            ++asked;
            QThread::msleep(200);
        }
    });
    const auto started = std::chrono::steady_clock::now();
    const vq530read::RunResult result = run(nightPlan);
    const auto took = std::chrono::steady_clock::now() - started;
    readOver = true;
    otherHost.join();

    EXPECT_EQ(result.exitCode, 0) << log.toStdString();
    EXPECT_GT(took, 2 * lease) << log.toStdString();
    EXPECT_GT(asked, 2 * lease / std::chrono::milliseconds(200));
    EXPECT_EQ(taken, 0) << log.toStdString();
    auto db = openStore();
    ASSERT_TRUE(db);
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT host, done, outcome FROM night_claims"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString().toStdString(), "here:1");
    EXPECT_TRUE(query.value(1).toBool());
    EXPECT_EQ(query.value(2).toString().toStdString(), "ok");
}

// The night as the service reads it: two reader processes, the nightly set, a meter each. Each
// process makes its own share of the night from its options, and each meter's night is read
// and stored once.
TEST_F(SharedNight, TwoReaderProcessesShareTheNightlySet) {
    QFile list(prefix.filePath("nodes.csv"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    list.write("name,phone,address,group\n");
    for (int k = 1; k <= 2; ++k)
        list.write(QStringLiteral("N%1,%2,,\n")
                       .arg(k)
                       .arg(QString::fromStdString(vq530sim::fleetNumber(k)))
                       .toUtf8());
    list.close();
    auto& first = addModem(5);
    auto& second = addModem(6);
    auto a = startReader(5, {"--share-night"});
    auto b = startReader(6, {"--share-night"});
    int exitA = -1;
    int exitB = -1;
    const QString logA = finish(*a, &exitA, 180000);
    const QString logB = finish(*b, &exitB, 180000);

    EXPECT_EQ(exitA, 0) << logA.toStdString();
    EXPECT_EQ(exitB, 0) << logB.toStdString();
    expectEachNodeReadOnce(2, first, second, logA + logB);
    // And it was each meter's night: its hours of yesterday.
    auto db = openStore();
    ASSERT_TRUE(db);
    QSqlQuery query(db->database());
    const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
    ASSERT_TRUE(query.exec(QStringLiteral("SELECT count(DISTINCT node || period_start) FROM "
                                          "readings WHERE kind = 'hour' AND answered AND "
                                          "period_start LIKE '%1%'")
                               .arg(yesterday)));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toInt(), 2 * 24);
}

// A node marked done stands for its nightly set: an evening's run of the clock alone, or of a
// day named, would have every host's nightly run pass its nodes by, their night never read.
// Such a run is refused before anything is sent, and the night's nodes stay free; without
// --share-night it reads as asked.
TEST_F(SharedNight, ARunOfAnythingButTheNightlySetLeavesTheNightAlone) {
    auto& modem = addModem(5);
    auto db = openStore();
    ASSERT_TRUE(db);
    const QDate yesterday = QDate::currentDate().addDays(-1);
    const QString lastMonth = yesterday.addMonths(-1).toString(u"yyyy-MM");
    struct Case {
        QStringList more;
        QString named; // what the refusal names
    };
    const QList<Case> cases = {
        {{"--read", "clock"}, "--read clock"},
        {{"--read", "current"}, "--read current"},
        {{"--hourly-day", yesterday.toString(Qt::ISODate)},
         "--hourly-day " + yesterday.toString(Qt::ISODate)},
        {{"--read", "all", "--monthly-month", lastMonth}, "--monthly-month " + lastMonth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.more.join(' ').toStdString());
        auto reader = startReader(5, c.more + QStringList{"--share-night"});
        int exitCode = -1;
        const QString log = finish(*reader, &exitCode);
        EXPECT_EQ(exitCode, 2) << log.toStdString();
        EXPECT_TRUE(log.startsWith("vq530read: --share-night shares the nightly set, and " +
                                   c.named + " reads something else"))
            << log.toStdString();
    }
    for (int k = 1; k <= meters; ++k)
        EXPECT_EQ(modem.fleetRequestCount(vq530sim::fleetNumber(k)), 0) << k;
    QSqlQuery query(db->database());
    const auto claimed = [&] {
        EXPECT_TRUE(query.exec("SELECT count(*) FROM night_claims"));
        return query.next() ? query.value(0).toInt() : -1;
    };
    EXPECT_EQ(claimed(), 0);

    auto alone = startReader(5, {"--read", "clock"});
    int exitCode = -1;
    const QString log = finish(*alone, &exitCode);
    EXPECT_EQ(exitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains("6 of 6 read")) << log.toStdString();
    EXPECT_EQ(claimed(), 0);
}

// Two meters behind one modem, at their own addresses under one name, are two nodes of the
// night: the second is not taken for the first, read already.
TEST_F(SharedNight, MetersAtTwoAddressesBehindOnePhoneAreTwoNodes) {
    auto& modem = addModem(5);
    QFile list(prefix.filePath("nodes.csv"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    const QString phone = QString::fromStdString(vq530sim::fleetNumber(1));
    list.write(
        QStringLiteral("name,phone,address,group\nN1,%1,1,\nN1,%1,2,\n").arg(phone).toUtf8());
    list.close();
    auto reader = startHost("here:1", {5});
    const auto [exitCode, log] = finish(reader);

    EXPECT_EQ(exitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains("2 of 2 read")) << log.toStdString();
    EXPECT_FALSE(log.contains("read by another host")) << log.toStdString();
    // Each call: the connection start and the clock.
    EXPECT_EQ(modem.fleetRequestCount(vq530sim::fleetNumber(1)), 2 * 7) << log.toStdString();
}

// A store that will not take the night's nodes leaves this host to read them all, as its log
// says, instead of waiting for rows that never come.
TEST_F(SharedNight, ANightThatCannotBeEnteredIsReadHere) {
    auto& modem = addModem(5);
    {
        auto db = openStore();
        ASSERT_TRUE(db);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec("CREATE FUNCTION refuse_claims() RETURNS trigger AS $$ BEGIN "
                               "RAISE EXCEPTION 'no room for the night'; END $$ LANGUAGE plpgsql"))
            << query.lastError().text().toStdString();
        ASSERT_TRUE(query.exec("CREATE TRIGGER refuse_claims BEFORE INSERT ON night_claims FOR "
                               "EACH ROW EXECUTE FUNCTION refuse_claims()"))
            << query.lastError().text().toStdString();
    }
    auto reader = startHost("here:1", {5});
    const auto [exitCode, log] = finish(reader);

    EXPECT_EQ(exitCode, 0) << log.toStdString();
    EXPECT_TRUE(log.contains("cannot enter the night's nodes")) << log.toStdString();
    EXPECT_TRUE(log.contains("6 of 6 read")) << log.toStdString();
    for (int k = 1; k <= meters; ++k)
        EXPECT_GT(modem.fleetRequestCount(vq530sim::fleetNumber(k)), 0) << k;
}

// A server restarted in the middle of a night is the night's again at the reader's next step:
// the node read across the restart is marked done and the next one is taken in the store, so
// that the other hosts neither call them again nor wait out the lease.
TEST_F(SharedNight, AServerRestartedInTheNightStillSharesIt) {
    const store::StoreLocation location = *store::parseStoreLocation(url, nullptr);
    const QList<vq530read::ReadTarget> targets = fleetTargets(2);
    std::FILE* logFile = std::tmpfile();
    ASSERT_TRUE(logFile);
    {
        vq530read::RunLog runLog(logFile, false);
        vq530read::SharedNight shared(location, night(), "here:1", targets, runLog);
        ASSERT_TRUE(shared.shared());
        EXPECT_EQ(shared.claim(targets[0]), store::Claim::Mine);
        ASSERT_TRUE(pgServer().stop(true)) << pgServer().problem().toStdString();
        ASSERT_TRUE(pgServer().start()) << pgServer().problem().toStdString();
        shared.finish(targets[0], true);
        EXPECT_EQ(shared.claim(targets[1]), store::Claim::Mine);
    }
    const QByteArray logged = loggedIn(logFile);
    EXPECT_TRUE(logged.isEmpty()) << logged.toStdString();

    auto db = openStore();
    ASSERT_TRUE(db);
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT host, done, outcome, lease_until IS NOT NULL FROM night_claims "
                           "ORDER BY position"));
    for (const auto& [host, done, outcome, leased] :
         {std::tuple{"here:1", true, "ok", false}, std::tuple{"here:1", false, "", true}}) {
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString().toStdString(), host);
        EXPECT_EQ(query.value(1).toBool(), done);
        EXPECT_EQ(query.value(2).toString().toStdString(), outcome);
        EXPECT_EQ(query.value(3).toBool(), leased);
    }
}

// A server that is down for a while costs the nodes it missed alone: each is named with what
// comes of it, and the first node after the server is back is taken in the store again.
TEST_F(SharedNight, AServerThatIsDownForAWhileCostsTheNodesItMissed) {
    const store::StoreLocation location = *store::parseStoreLocation(url, nullptr);
    const QList<vq530read::ReadTarget> targets = fleetTargets(2);
    std::FILE* logFile = std::tmpfile();
    ASSERT_TRUE(logFile);
    {
        vq530read::RunLog runLog(logFile, false);
        vq530read::SharedNight shared(location, night(), "here:1", targets, runLog);
        ASSERT_TRUE(pgServer().stop(true)) << pgServer().problem().toStdString();
        EXPECT_EQ(shared.claim(targets[0]), store::Claim::Mine);
        shared.finish(targets[0], true);
        ASSERT_TRUE(pgServer().start()) << pgServer().problem().toStdString();
        EXPECT_EQ(shared.claim(targets[1]), store::Claim::Mine);
    }
    const QByteArray bytes = loggedIn(logFile);
    const QStringList lines = QString::fromUtf8(bytes).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << bytes.toStdString();
    const auto said = [](const QString& line, const char* what, const char* outcome) {
        return line.startsWith(QStringLiteral("the shared night in the readings store: ") + what) &&
               line.endsWith(QString("; ") + outcome);
    };
    EXPECT_TRUE(said(lines[0],
                     "cannot take node 1 (N1): ", "it is read here without asking the other hosts"))
        << lines[0].toStdString();
    EXPECT_TRUE(said(lines[1], "cannot mark node 1 (N1) done: ",
                     "another host may call it once the lease has run out"))
        << lines[1].toStdString();

    auto db = openStore();
    ASSERT_TRUE(db);
    QSqlQuery query(db->database());
    ASSERT_TRUE(query.exec("SELECT host FROM night_claims ORDER BY position"));
    for (const char* host : {"", "here:1"}) {
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString().toStdString(), host);
    }
}

// A read that goes on while the server drops the night's connections (as a restart does)
// keeps its node: its lease is renewed at once on a connection opened anew, never left to run
// out while the host is in the call.
TEST_F(SharedNight, ALeaseIsRenewedAfterTheServerDroppedItsConnection) {
    constexpr auto lease = std::chrono::milliseconds(900); // renewed every 300 ms
    const store::StoreLocation location = *store::parseStoreLocation(url, nullptr);
    const vq530read::ReadTarget target = fleetTargets(1)[0];
    std::FILE* logFile = std::tmpfile();
    ASSERT_TRUE(logFile);
    {
        vq530read::RunLog runLog(logFile, false);
        vq530read::SharedNight shared(location, night(), "here:1", {target}, runLog, lease);
        ASSERT_EQ(shared.claim(target), store::Claim::Mine);
        vq530read::SharedNight::Renewal renewing(shared, target);
        QThread::msleep(450); // renewed once, over a connection of the renewal's own
        auto db = openStore();
        ASSERT_TRUE(db);
        QSqlQuery query(db->database());
        ASSERT_TRUE(query.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE "
                               "datname = current_database() AND pid <> pg_backend_pid()"))
            << query.lastError().text().toStdString();
        QThread::msleep(lease.count());
        ASSERT_TRUE(query.exec("SELECT host, lease_until > now() FROM night_claims"));
        ASSERT_TRUE(query.next());
        EXPECT_EQ(query.value(0).toString().toStdString(), "here:1");
        EXPECT_TRUE(query.value(1).toBool()) << "the lease ran out during the read";
    }
    const QByteArray logged = loggedIn(logFile);
    EXPECT_FALSE(logged.contains("cannot renew")) << logged.toStdString();
}

// A night whose rows were cleared while its readers ran (to read its failed nodes again, say)
// does not leave them waiting for rows that never come: the node asked for is entered again,
// taken by the host that asked, and the others see it held.
TEST_F(SharedNight, ANodeWhoseRowWasClearedIsTakenNotWaitedFor) {
    auto db = openStore();
    ASSERT_TRUE(db);
    QSqlDatabase connection = db->database();
    constexpr auto lease = std::chrono::seconds(60);
    ASSERT_TRUE(store::enterNight(connection, night(), {key(1), key(2)}, nullptr));
    QSqlQuery query(connection);
    ASSERT_TRUE(query.exec("DELETE FROM night_claims"));
    QString error;
    EXPECT_EQ(store::claimNode(connection, night(), key(2), "here:1", lease, &error),
              store::Claim::Mine)
        << error.toStdString();
    EXPECT_EQ(store::claimNode(connection, night(), key(2), "other:2", lease, &error),
              store::Claim::Held)
        << error.toStdString();
    ASSERT_TRUE(query.exec("SELECT host, done, lease_until > now() FROM night_claims"));
    ASSERT_TRUE(query.next());
    EXPECT_EQ(query.value(0).toString().toStdString(), "here:1");
    EXPECT_FALSE(query.value(1).toBool());
    EXPECT_TRUE(query.value(2).toBool());
    EXPECT_FALSE(query.next());
}

// A server that goes away in the middle of a night costs the reader one line of its log for
// each thing it could not do, never a message spread over several.
TEST_F(SharedNight, AServerThatWentAwayIsOneLineForEachStep) {
    auto db = openStore();
    ASSERT_TRUE(db);
    const QString host = QStringLiteral("here:1");
    QStringList errors(6);
    {
        QSqlDatabase connection = db->database();
        ASSERT_TRUE(store::enterNight(connection, night(), {key(1)}, nullptr));
        ASSERT_TRUE(pgServer().stop(true)) << pgServer().problem().toStdString();
        EXPECT_FALSE(store::enterNight(connection, night(), {key(2)}, &errors[0]));
        EXPECT_EQ(store::claimNode(connection, night(), key(1), host, std::chrono::seconds(60),
                                   &errors[1]),
                  store::Claim::Failed);
        EXPECT_FALSE(store::finishNode(connection, night(), key(1), host, true, &errors[2]));
        EXPECT_FALSE(store::releaseNode(connection, night(), key(1), host, &errors[3]));
        EXPECT_FALSE(store::renewNode(connection, night(), key(1), host, std::chrono::seconds(60),
                                      &errors[5]));
        EXPECT_FALSE(store::loadMeterHistory(connection, QStringLiteral("1001"),
                                             QDateTime(QDate(2024, 5, 1), QTime(0, 0)),
                                             &errors[4]));
    }
    db.reset();
    ASSERT_TRUE(pgServer().start()) << pgServer().problem().toStdString();
    for (const QString& error : errors) {
        EXPECT_FALSE(error.trimmed().isEmpty());
        EXPECT_FALSE(error.contains('\n')) << error.toStdString();
    }
}

} // namespace
