// The meter's line is unplugged in the middle of an hourly report: the window neither crashes
// nor hangs nor spins, the remaining requests fail at once as a silent meter's do, the report
// is still written to its end, and Stop then Start on a new line works.

#include "common/cpu_time.h"
#include "common/reliability_log.h"
#include "window_fixture.h"

#include <QDateEdit>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>

namespace {

void runEventsFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The hourly report asks 24 hourly records, the day's record (9 requests each, 10 tries at
// most) and the end-of-day totals (9 requests, 13 tries at most).
constexpr int hourlyRequests = 234;
constexpr int totalsFrom = 225; // 0-based index of the first end-of-day total
constexpr int recordTries = 11;
constexpr int totalTries = 13;

class UnplugE2E : public WindowFixture {};

TEST_F(UnplugE2E, LineUnpluggedDuringAnHourlyReport) {
    c().Button13->click();
    ASSERT_EQ(window->state.reports.ReportFilesOpen, 1);
    c().DateTimePicker1->setDate(QDate(2024, 5, 5));
    c().Button9->click(); // the block as the meter gives it
    const QList<QByteArray> healthy = reportLines("_chas.txt");
    ASSERT_EQ(healthy.size(), 46);

    // Request 100 is the first of hour 11: hours 0 to 10 come from the meter.
    constexpr int unplugAt = 100;
    constexpr int answeredHours = 11;
    simulator->clearLog();
    simulator->injectFault(unplugAt, vq530sim::Fault::Unplug);
    const meterlink::LinkStats before = window->state.link.stats;
    QElapsedTimer wall;
    std::chrono::milliseconds cpuAtUnplug{};
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (simulator->unplugged() && !wall.isValid()) {
            wall.start();
            cpuAtUnplug = processCpuTime();
        }
    });
    watch.start(0);
    c().Button9->click();
    watch.stop();
    ASSERT_TRUE(wall.isValid()) << "the line was not unplugged";
    const qint64 restMs = wall.elapsed();
    runEventsFor(1000); // the window idles on the lost line
    const auto cpu = processCpuTime() - cpuAtUnplug;
    const qint64 wallMs = wall.elapsed();
    const meterlink::LinkStats after = window->state.link.stats;
    const int framesSeen = simulator->requestCount();

    // The counters of a silent meter: every try of every remaining request failed.
    int failedTries = 0;
    for (int request = unplugAt - 1; request < hourlyRequests; ++request)
        failedTries += request >= totalsFrom ? totalTries : recordTries;
    const int failedRequests = hourlyRequests - unplugAt + 1;

    const QList<QByteArray> lines = reportLines("_chas.txt");
    ASSERT_EQ(lines.size(), 2 * healthy.size()) << "the block was not written to its end";
    const QList<QByteArray> block = lines.mid(healthy.size());
    const QRegularExpression hourLine(QStringLiteral("^\\| (\\d\\d): \\|"));
    int hoursAsBefore = 0;
    QSet<QByteArray> filledHours;
    for (qsizetype i = 0; i < block.size(); ++i) {
        const auto match = hourLine.match(QString::fromLatin1(block[i]));
        if (!match.hasMatch())
            continue;
        if (match.captured(1).toInt() < answeredHours)
            hoursAsBefore += block[i] == healthy[i];
        else
            filledHours.insert(block[i].mid(6)); // without the hour
    }

    // Stop, then Start on a new line: the connection start and a report work again.
    c().Button14->click();
    simulator = std::make_unique<vq530sim::Simulator>();
    simulator->linkAsCom(prefix.path().toStdString(), 3);
    errors.clear();
    c().Button13->click();
    const bool restarted = window->state.reports.ReportFilesOpen == 1 && errors.isEmpty();
    c().Button9->click();
    const QList<QByteArray> again = reportLines("_chas.txt");
    const bool reportAgain =
        again.size() == 3 * healthy.size() && again.mid(2 * healthy.size()) == healthy;

    const bool survived = restMs < 5000 && cpu.count() * 4 < wallMs && restarted && reportAgain &&
                          after.timeouts - before.timeouts == failedRequests;
    reportReliability(
        "unplug: meter line closed during an hourly report",
        std::to_string(failedRequests) + " requests after the loss, " +
            std::to_string(cpu.count()) + " ms CPU in " + std::to_string(wallMs) + " ms",
        survived ? "no crash, hang or spin; block written; Stop and Start recover" : "FAILED");

    EXPECT_LT(restMs, 5000) << "the requests on the lost line must fail at once";
    EXPECT_LT(cpu.count() * 4, wallMs) << "CPU " << cpu.count() << " ms in " << wallMs << " ms";
    EXPECT_EQ(framesSeen, unplugAt) << "nothing reaches a closed line";
    EXPECT_EQ(after.timeouts - before.timeouts, failedRequests);
    EXPECT_EQ(after.errors - before.errors, failedTries);
    // The request counter counts one more than the tries of a request that gives up.
    EXPECT_EQ(after.requests - before.requests, unplugAt - 1 + failedTries + failedRequests);
    EXPECT_EQ(hoursAsBefore, answeredHours);
    EXPECT_EQ(filledHours.size(), 1) << "the hours after the loss hold the silent meter's fill";
    EXPECT_FALSE(filledHours.contains(healthy[7 + answeredHours].mid(6)));
    EXPECT_TRUE(restarted) << errors.join('\n').toStdString();
    EXPECT_TRUE(reportAgain);
}

} // namespace
