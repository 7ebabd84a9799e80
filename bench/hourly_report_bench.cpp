// The hourly report end to end through the real window and the real serial library, against a
// meter that paces its replies at 9600 baud: how far one click of "Часовые" stays above the
// time its 234 exchanges need on the line.
//
// The window is shown on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, so it
// paints and ticks its status timer during the waits as it would on a desktop.

#include "bench/line_floor.h"
#include "flowarc/form1_controls.h"
#include "flowarc/tform1.h"
#include "platform/error_box.h"
#include "tools/vq530sim/simulator.h"

#include <QApplication>
#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

namespace {

using bench::Clock;

constexpr std::uint32_t baud = 9600;
constexpr int meterPort = 3; // the window's default port
constexpr int startUpPort = 1;
constexpr int hourlyReportRequests = 24 * 9 + 9 + 9;
constexpr int hourlyReportLines = 46;
constexpr double reportTarget = 1.05;

// The PC clock is fixed so that the report reads a known day.
QDateTime pcClock() {
    return QDateTime(QDate(2024, 5, 17), QTime(12, 30, 5));
}

struct Failure {
    std::string message;
};

QStringList hourlyReportFiles(const QString& arcFolder) {
    return QDir(arcFolder).entryList({QStringLiteral("*_chas.txt")}, QDir::Files);
}

int run() {
    QTemporaryDir prefix;
    const QString arcFolder = prefix.path() + "/drive_c/vq530_4/arc";
    if (!prefix.isValid() || !QDir().mkpath(arcFolder))
        throw Failure{"cannot make a temporary prefix"};
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());

    // The window opens COM1 when it starts; a meter of its own there keeps it off real ports.
    vq530sim::Simulator startUpLine;
    startUpLine.linkAsCom(prefix.path().toStdString(), startUpPort);
    vq530sim::Simulator meter(vq530sim::SimulatorOptions{.baud = baud});
    meter.linkAsCom(prefix.path().toStdString(), meterPort);

    QStringList errors;
    platform::setErrorPresenter([&errors](QWidget*, const QString& message) { errors << message; });
    struct PresenterReset {
        ~PresenterReset() { platform::setErrorPresenter(nullptr); }
    } presenterReset;
    auto window = std::make_unique<TForm1>(nullptr, pcClock);
    window->show();
    QApplication::processEvents();
    Form1Controls& c = window->c;

    c.Button13->click(); // Start: the connection start and the report files
    if (!errors.isEmpty())
        throw Failure{"Start failed: " + errors.join(u'\n').toStdString()};
    if (window->state.reports.ReportFilesOpen != 1 || window->state.link.LinkFailed != 0)
        throw Failure{"Start did not open the report files"};
    const QStringList files = hourlyReportFiles(arcFolder);
    if (files.size() != 1)
        throw Failure{"expected one hourly report file, found " + std::to_string(files.size())};
    meter.clearLog();

    const double cpuBefore = bench::processCpuMs();
    const auto start = Clock::now();
    c.Button9->click();
    const double reportMs = bench::msSince(start);
    const double cpuMs = bench::processCpuMs() - cpuBefore;

    if (!errors.isEmpty())
        throw Failure{"the report failed: " + errors.join(u'\n').toStdString()};
    if (meter.requestCount() != hourlyReportRequests)
        throw Failure{"the meter saw " + std::to_string(meter.requestCount()) +
                      " requests instead of " + std::to_string(hourlyReportRequests)};
    if (window->state.link.LinkFailed != 0 || window->state.link.stats.errors != 0)
        throw Failure{"requests of the report were repeated or failed"};
    window.reset(); // flushes and closes the report files

    QFile report(arcFolder + u'/' + files.front());
    if (!report.open(QIODevice::ReadOnly))
        throw Failure{"cannot read " + report.fileName().toStdString()};
    const auto lines = static_cast<int>(report.readAll().count("\r\n"));
    if (lines != hourlyReportLines)
        throw Failure{"the report file has " + std::to_string(lines) + " lines instead of " +
                      std::to_string(hourlyReportLines)};

    const double perExchangeFloorMs = bench::exchangeFloorMs(baud);
    const double floorMs = hourlyReportRequests * perExchangeFloorMs;
    std::printf("hourly report %u baud: %d requests, %d lines, %.0f ms (%.2f ms per request)\n",
                baud, hourlyReportRequests, lines, reportMs, reportMs / hourlyReportRequests);
    std::printf("hourly report %u baud: %.0f ms, floor %.0f ms (%d x %.2f ms), ratio %.3f "
                "(target <= %.2f)\n",
                baud, reportMs, floorMs, hourlyReportRequests, perExchangeFloorMs,
                reportMs / floorMs, reportTarget);
    std::printf("hourly report %u baud: process CPU %.0f ms, CPU/wall %.2f %%\n", baud, cpuMs,
                100.0 * cpuMs / reportMs);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    try {
        return run();
    } catch (const Failure& failure) {
        std::fprintf(stderr, "hourly_report_bench: %s\n", failure.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hourly_report_bench: %s\n", e.what());
    }
    return 1;
}
