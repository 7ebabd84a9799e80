#include "e2e/window_fixture.h"
#include "platform/uart.h"
#include "vq530read/batch_runner.h"
#include "vq530read/run_log.h"

#include <QDateEdit>
#include <QPushButton>

namespace {

const QStringList reportSuffixes = {"_par.txt", "_chas.txt", "_sut.txt", "_mes.txt"};
const QString stem = QStringLiteral("812D2024_05_17_12_30");

class SameReports : public WindowFixture {
protected:
    // The four files of the connection, removed from the folder so the next run starts afresh.
    QList<QByteArray> takeReportFiles() {
        QList<QByteArray> contents;
        for (const QString& suffix : reportSuffixes) {
            QFile file(arcFolder() + u'/' + stem + suffix);
            contents << (file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing"));
            file.close();
            file.remove();
        }
        return contents;
    }
};

// The window and the reader, each with the same meter, PC clock and choices, write the same
// bytes into each of the four report files.
TEST_F(SameReports, TheReaderWritesTheWindowsBytesForEveryReportKind) {
    c().Button13->click(); // Start: the connection start
    c().Button15->click(); // the parameter report
    c().DateTimePicker1->setDate(QDate(2024, 5, 16));
    c().Button9->click(); // the hourly report of the 16th
    c().DateTimePicker1->setDate(QDate(2024, 5, 17));
    c().Button11->click(); // the daily report of this month, to yesterday
    c().DateTimePicker1->setDate(QDate(2024, 4, 17));
    c().Button12->click(); // the monthly report of April
    c().Button14->click(); // Stop: the files are closed
    ASSERT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
    const QList<QByteArray> windowFiles = takeReportFiles();
    const int windowRequests = simulator->requestCount();

    vq530read::ReadPlan plan;
    plan.line.port = 3;
    plan.retries = 0;
    plan.targets = {vq530read::ReadTarget{}};
    plan.choice.parameters = plan.choice.hourly = plan.choice.daily = plan.choice.monthly = true;
    plan.choice.hourlyDay = QDate(2024, 5, 16);
    plan.choice.dailyMonth = QDate(2024, 5, 1);
    plan.choice.monthlyMonth = QDate(2024, 4, 1);
    vq530read::RunLog log(stderr, false);
    meterlink::UartLine uart;
    vq530read::RunEnvironment environment;
    environment.line = &uart;
    environment.portOpen = platform::uartPortOpen;
    environment.clock = [] {
        return fixedClock();
    };
    environment.stop = [] {
        return false;
    };
    environment.log = &log;
    const auto result = vq530read::runBatch(plan, environment);
    uart.close(3);
    EXPECT_EQ(result.exitCode, 0);
    const QList<QByteArray> readerFiles = takeReportFiles();

    for (int kind = 0; kind < reportSuffixes.size(); ++kind) {
        EXPECT_FALSE(windowFiles[kind].isEmpty()) << reportSuffixes[kind].toStdString();
        EXPECT_EQ(readerFiles[kind], windowFiles[kind]) << reportSuffixes[kind].toStdString();
    }
    // And the same requests, one for one.
    EXPECT_EQ(simulator->requestCount(), 2 * windowRequests);
}

} // namespace
