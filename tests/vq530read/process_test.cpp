#include "common/reliability_log.h"
#include "reader_fixture.h"
#include "vq530read/read_options.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <csignal>

namespace {

using namespace std::chrono_literals;

// The real program, as cron or systemd starts it, against the simulated modem on COM5.
class ReaderProcess : public ReaderFixture {
protected:
    void SetUp() override {
        // The base set-up goes first because writeNodeFile() writes below `prefix` and QFile
        // creates no missing folders.
        ReaderFixture::SetUp();
        writeNodeFile(2);
    }

    // `count` nodes, of which 1 and 2 can be called; `more` adds lines to the node file.
    void writeNodeFile(int count, const QByteArray& more = {}) {
        // The name of node 1 is in single-byte Cyrillic, not UTF-8; the first test expects it back
        // as readable UTF-8 text, so it covers the conversion too. Keep the bytes escaped, or the
        // encoding of this source file would change them.
        const QByteArray nodeFile = "[baza]\r\nkol_uzlov=" + QByteArray::number(count) +
                                    "\r\ntel_1=ATD+79000000001\r\n"
                                    "name_u1=\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF\r\n"
                                    "tel_2=ATD+79000000002\r\nname_u2=B\r\n" +
                                    more;
        QFile file(prefix.path() + "/drive_c/vq530_4/gsm_csd.ini");
        // Truncate lets a test call this again without remains of the longer file. A failed ASSERT
        // in a helper leaves only the helper, not the test that called it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(nodeFile);
    }

    void start(const QStringList& arguments) {
        // The child keeps the system environment and gets two values on top: the prefix of this
        // test, so that it finds the node file and COM links made here, and a UTF-8 locale,
        // because finish() decodes standard error as UTF-8.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VQ530_PREFIX", prefix.path());
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        // The program is expected in the same folder as the test executable.
        process.start(QCoreApplication::applicationDirPath() + "/vq530read", arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    // Waits for the program to end, then collects its output. A run killed by a signal gives -1,
    // which no test expects, so it can't pass for an ordinary exit with code 1. The timeout is an
    // EXPECT because ASSERT can't be used in a function that returns a value.
    int finish(int timeoutMs = 120000) {
        EXPECT_TRUE(process.waitForFinished(timeoutMs));
        out = process.readAllStandardOutput();
        err = QString::fromUtf8(process.readAllStandardError());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    QProcess process;
    QByteArray out;
    QString err;
};

// Two runs: one where both nodes are read, then one where a third node can't be called. The second
// shows that a failed node makes the exit code 1 but doesn't keep the others from being read.
TEST_F(ReaderProcess, ReadsEveryNodeAndNamesTheOneThatFailed) {
    startSimulator(modemOptions(200));
    QTemporaryDir csv;
    ASSERT_TRUE(csv.isValid());
    start({"--port", "5", "--all-nodes", "--read", "clock,monthly", "--monthly-month", "2024-04",
           "--json", "--csv", csv.path()});
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("node 1 (Котельная): clock: ok"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("2 of 2 read")));
    // One JSON document per node, the CSV rows of both, and each node's monthly block.
    const QList<QByteArray> documents = out.trimmed().split('\n');
    // Splitting by line works only while each JSON document stays on one line and nothing else
    // goes to standard output.
    ASSERT_EQ(documents.size(), 2);
    for (int i = 0; i < 2; ++i) {
        const QJsonObject node = QJsonDocument::fromJson(documents[i]).object();
        EXPECT_EQ(node["node"].toInt(), i + 1);
        EXPECT_TRUE(node["ok"].toBool());
        EXPECT_EQ(node["archives"].toArray().size(), 9);
    }
    QFile monthlyCsv(csv.path() + "/monthly.csv");
    ASSERT_TRUE(monthlyCsv.open(QIODevice::ReadOnly));
    // One header row and nine rows for each of two nodes: 1 + 2 * 9 = 19 line ends.
    EXPECT_EQ(monthlyCsv.readAll().count("\r\n"), 1 + 2 * 9);
    qsizetype monthlyLines = 0;
    // The lines are summed over all monthly report files, so the check doesn't depend on how the
    // nodes are spread over files.
    for (const QString& name : arcFiles())
        if (name.endsWith("_mes.txt"))
            monthlyLines += arcFile(name).count("\r\n");
    EXPECT_EQ(monthlyLines, 2 * 9);

    // A third node without a phone entry cannot be called: it fails and is named.
    writeNodeFile(3, "name_u3=C\r\n");
    // Without this the command list below would also hold the calls of the first run.
    simulator->clearLog();
    start({"--port", "5", "--all-nodes", "--read", "clock", "--retries", "0"});
    EXPECT_EQ(finish(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("failed: node 3 (C): no phone entry in the node file")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("2 of 3 read")));
    // Two calls, each ended.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"AT", "ATD+79000000001", "+++", "ATH", "ATD+79000000002",
                                        "+++", "ATH"}));
}

// The program has to handle SIGTERM itself: it hangs up, keeps what is written and exits with 1.
// Death by the signal's default action would come back from finish() as -1.
TEST_F(ReaderProcess, SigtermInAReportEndsTheCallAndKeepsTheBlocksWritten) {
    startSimulator(modemOptions(200));
    start({"--port", "5", "--node", "1", "--read", "hourly", "--hourly-day", "2024-05-16"});
    // The first block of the hourly report is written after its 24 hourly records.
    ASSERT_TRUE(simulator->waitForRequestCount(6 + 24 * 9 + 3, 60s));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(finish(30000), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("stopped by SIGTERM"))) << err.toStdString();
    // The closing "+++" and "ATH" show that the interrupted call was hung up.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"AT", "ATD+79000000001", "+++", "ATH"}));
    const QStringList files = arcFiles();
    ASSERT_EQ(files.size(), 4);
    QString hourly;
    for (const QString& name : files)
        if (name.endsWith("_chas.txt"))
            hourly = name;
    EXPECT_EQ(arcFile(hourly).count("\r\n"), 32);
}

// A bad argument is exit code 2, apart from the 1 of a failed run, and the modem gets no byte. The
// second run checks that the help text covers the whole option table.
TEST_F(ReaderProcess, AUsageErrorSendsNothingAndExitsTwo) {
    startSimulator(modemOptions(200));
    start({"--port", "5", "--node", "1", "--read", "hourly", "--hourly-day", "1999-12-31"});
    EXPECT_EQ(finish(), 2);
    EXPECT_TRUE(err.contains(QLatin1String("outside the years 2000 to 2042"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("Try 'vq530read --help'")));
    EXPECT_TRUE(simulator->receivedBytes().empty());

    start({"--help"});
    EXPECT_EQ(finish(), 0);
    // The last of an option's names is its long one, the form printed after "--".
    for (const QCommandLineOption& option : vq530read::vq530readOptions())
        EXPECT_TRUE(out.contains("--" + option.names().constLast().toUtf8()))
            << option.names().constLast().toStdString();
}

// Each fault found before the first call is one line naming its file, and nothing is sent.
TEST_F(ReaderProcess, AFaultBeforeTheFirstCallIsOneLineNamingItsFile) {
    startSimulator(modemOptions(200));
    const QString nodeFile = prefix.path() + "/drive_c/vq530_4/gsm_csd.ini";
    ASSERT_TRUE(QFile::remove(nodeFile));
    ASSERT_TRUE(QDir().mkpath(nodeFile)); // unreadable as a node file
    start({"--port", "5", "--all-nodes", "--read", "clock"});
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(err.trimmed().split(u'\n').size(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(nodeFile + " ignored: it is not a regular file")) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("lists no nodes"))) << err.toStdString();
    ASSERT_TRUE(QDir(nodeFile).removeRecursively());

    // No node file at all (a prefix not set up yet) is no usage error: named where it was
    // looked for.
    start({"--port", "5", "--all-nodes", "--read", "clock"});
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(err.trimmed().split(u'\n').size(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(nodeFile + " (c:\\vq530_4\\gsm_csd.ini) does not exist"))
        << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("lists no nodes"))) << err.toStdString();

    // The report folder is a file: found before the modem is called.
    writeNodeFile(2);
    ASSERT_TRUE(QDir(arcFolder()).removeRecursively());
    {
        QFile file(arcFolder());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    start({"--port", "5", "--all-nodes", "--read", "clock"});
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(err.trimmed().split(u'\n').size(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("the report folder ")) && err.contains(arcFolder()) &&
                err.contains(QLatin1String("is not a folder")))
        << err.toStdString();
    EXPECT_TRUE(simulator->receivedBytes().empty());
    if (!HasFailure())
        reportReliability("vq530read: unreadable or missing node file, report folder that is a "
                          "file",
                          "3 runs",
                          "one line naming the file and its cause, exit 1, nothing "
                          "sent to the modem");
}

// A node list that cannot be used at all is one line before anything is sent; a row of it that
// cannot be used is named with its line, and the others are called.
TEST_F(ReaderProcess, ANodeListIsCheckedBeforeTheFirstCallAndItsBadRowsAreNamed) {
    startSimulator(modemOptions(100));
    const QString list = prefix.path() + "/nodes.csv";
    const auto writeList = [&](const QByteArray& bytes) {
        QFile file(list);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    // The escape guard is 100 ms instead of the default 1000 ms, which shortens the hang-up in the
    // last run.
    const QStringList arguments{"--port",         "5",   "--node-list", list, "--read",    "clock",
                                "--escape-guard", "100", "--retries",   "0",  "--no-store"};
    // The list has not been written yet, so this run meets a missing file.
    start(arguments);
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(err.trimmed(), "vq530read: node list " + list + " cannot be read: no such file");

    writeList("Boiler,ATD+79000000001,,\n");
    start(arguments);
    EXPECT_EQ(finish(), 1);
    EXPECT_EQ(err.trimmed(), "vq530read: node list " + list +
                                 ": line 1 is not the header row \"name,phone,address,group\"");

    // The list still lacks its header here, yet the conflict of options is what gets reported,
    // with exit code 2 instead of 1.
    start(arguments + QStringList{"--all-nodes"});
    EXPECT_EQ(finish(), 2);
    EXPECT_TRUE(err.contains("Give either --node-list or --node/--all-nodes, not both."))
        << err.toStdString();
    EXPECT_TRUE(simulator->receivedBytes().empty());

    writeList("name,phone,address,group\nBoiler,ATD+79000000001,,\nPump,ATD+79000000002,300,\n");
    start(arguments);
    EXPECT_EQ(finish(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(list + " line 3: the address \"300\" is not a whole number from 0 "
                                    "to 255; node 2 (Pump) is not called"))
        << err.toStdString();
    EXPECT_TRUE(err.contains("node 1 (Boiler): clock: ok")) << err.toStdString();
    EXPECT_TRUE(err.contains("1 of 2 read")) << err.toStdString();
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"AT", "ATD+79000000001", "+++", "ATH"}));
}

// Reads over a direct line, with no modem and no node given.
TEST_F(ReaderProcess, ReadsAMeterByItsDevicePath) {
    startSimulator();
    // No COM mapping is involved: the device is named as a user names a USB adapter.
    start({"--device", QString::fromStdString(simulator->devicePath()), "--read", "clock"});
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_EQ(simulator->requestCount(), 7); // the connection start's six, then the clock
}

// No simulator is started, so nothing is linked as COM7 and opening it has to fail.
TEST_F(ReaderProcess, AMissingPortIsNamed) {
    start({"--port", "7", "--read", "clock"});
    EXPECT_EQ(finish(), 1);
    EXPECT_TRUE(err.contains(QLatin1String("cannot open the port: COM7"))) << err.toStdString();
}

} // namespace
