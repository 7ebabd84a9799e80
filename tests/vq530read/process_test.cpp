#include "reader_fixture.h"
#include "vq530read/read_options.h"

#include <QCoreApplication>
#include <QProcess>
#include <csignal>

namespace {

using namespace std::chrono_literals;

// The real program, as cron or systemd starts it, against the simulated modem on COM5.
class ReaderProcess : public ReaderFixture {
protected:
    void SetUp() override {
        ReaderFixture::SetUp();
        // Node 3 has a name but no phone entry: it cannot be called.
        const QByteArray nodeFile = "[baza]\r\nkol_uzlov=3\r\ntel_1=ATD+79000000001\r\n"
                                    "name_u1=\xCA\xEE\xF2\xE5\xEB\xFC\xED\xE0\xFF\r\n"
                                    "tel_2=ATD+79000000002\r\nname_u2=B\r\nname_u3=C\r\n";
        QFile file(prefix.path() + "/drive_c/vq530_4/gsm_csd.ini");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(nodeFile);
    }

    void start(const QStringList& arguments) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("VQ530_PREFIX", prefix.path());
        environment.insert("LC_ALL", "C.UTF-8");
        process.setProcessEnvironment(environment);
        process.start(QCoreApplication::applicationDirPath() + "/vq530read", arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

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

TEST_F(ReaderProcess, ReadsEveryCallableNodeAndNamesTheOneThatFailed) {
    startSimulator(modemOptions(200));
    start({"--port", "5", "--node", "1-2", "--read", "clock", "--json"});
    EXPECT_EQ(finish(), 0) << err.toStdString();
    EXPECT_EQ(out.count('\n'), 2);
    EXPECT_TRUE(err.contains(QStringLiteral("node 1 (Котельная): clock: ok"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("2 of 2 read")));

    simulator->clearLog();
    start({"--port", "5", "--all-nodes", "--read", "clock", "--retries", "0"});
    EXPECT_EQ(finish(), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("failed: node 3 (C): no phone entry in the node file")))
        << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("2 of 3 read")));
    // Two calls, each ended.
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"ATD+79000000001", "+++", "ATH", "ATD+79000000002", "+++",
                                        "ATH"}));
}

TEST_F(ReaderProcess, SigtermInAReportEndsTheCallAndKeepsTheBlocksWritten) {
    startSimulator(modemOptions(200));
    start({"--port", "5", "--node", "1", "--read", "hourly", "--hourly-day", "2024-05-16"});
    // The first block of the hourly report is written after its 24 hourly records.
    ASSERT_TRUE(simulator->waitForRequestCount(6 + 24 * 9 + 3, 60s));
    ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
    EXPECT_EQ(finish(30000), 1) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("stopped by SIGTERM"))) << err.toStdString();
    EXPECT_EQ(simulator->modemCommands(),
              (std::vector<std::string>{"ATD+79000000001", "+++", "ATH"}));
    const QStringList files = arcFiles();
    ASSERT_EQ(files.size(), 4);
    QString hourly;
    for (const QString& name : files)
        if (name.endsWith("_chas.txt"))
            hourly = name;
    EXPECT_EQ(arcFile(hourly).count("\r\n"), 32);
}

TEST_F(ReaderProcess, AUsageErrorSendsNothingAndExitsTwo) {
    startSimulator(modemOptions(200));
    start({"--port", "5", "--node", "1", "--read", "hourly", "--hourly-day", "1999-12-31"});
    EXPECT_EQ(finish(), 2);
    EXPECT_TRUE(err.contains(QLatin1String("outside the years 2000 to 2042"))) << err.toStdString();
    EXPECT_TRUE(err.contains(QLatin1String("Try 'vq530read --help'")));
    EXPECT_TRUE(simulator->receivedBytes().empty());

    start({"--help"});
    EXPECT_EQ(finish(), 0);
    for (const QCommandLineOption& option : vq530read::vq530readOptions())
        EXPECT_TRUE(out.contains("--" + option.names().constLast().toUtf8()))
            << option.names().constLast().toStdString();
}

TEST_F(ReaderProcess, AMissingPortIsNamed) {
    start({"--port", "7", "--read", "clock"});
    EXPECT_EQ(finish(), 1);
    EXPECT_TRUE(err.contains(QLatin1String("cannot open the port: COM7"))) << err.toStdString();
}

} // namespace
