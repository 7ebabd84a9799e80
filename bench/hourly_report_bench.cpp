// The hourly report end to end through the real window and the real serial library, against a
// meter that paces its replies at 9600 and at 115200 baud: how far one click of "Часовые" stays
// above the time its 234 exchanges need on the line, and what CPU the window's process spends
// meanwhile. The meter runs as its own process (vq530sim beside this program), so the CPU
// measured here is the window's alone, as in the real flowarc.
//
// The window is shown on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise, so it
// paints and ticks its status timer during the waits as it would on a desktop.
//
// Before the window, the same number of exchanges is made by a bare POSIX client against the
// same meter process: on a loaded or virtual machine even that stays a little above the line
// floor, and the gap between the two is what the window itself costs.
//
// A shared or virtual machine's speed drifts from minute to minute, so each speed is measured
// in several rounds, the bare client and the window one right after the other, and the medians
// are what to read.
//
// Usage: hourly_report_bench [--rounds N] [speed ...]      (3 rounds, 9600 115200 by default)

#include "bench/bare_line_client.h"
#include "bench/command_line.h"
#include "bench/line_floor.h"
#include "flowarc/form1_controls.h"
#include "flowarc/tform1.h"
#include "platform/error_box.h"

#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <vector>

namespace {

using bench::Clock;

constexpr int meterPort = 3; // the window's default port
constexpr int startUpPort = 1;
constexpr int hourlyReportRequests = 24 * 9 + 9 + 9;
constexpr int hourlyReportLines = 46;
constexpr double reportTarget = 1.01;
constexpr double cpuShareTarget = 0.01;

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

// A simulated meter in a process of its own, linked into the prefix as a COM port.
class MeterProcess {
public:
    MeterProcess(const QString& prefix, int port, std::uint32_t baud) {
        QStringList arguments{QStringLiteral("--prefix"), prefix, QStringLiteral("--com"),
                              QString::number(port)};
        if (baud > 0)
            arguments << QStringLiteral("--baud") << QString::number(baud);
        // A benchmark stopped by a signal never runs this object's destructor; the meter
        // must not outlive it holding its pseudo-terminal.
        process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/vq530sim"),
                      arguments);
        const QString link = prefix + QStringLiteral("/dosdevices/com%1").arg(port);
        for (int waited = 0; !QFileInfo::exists(link); waited += 10) {
            if (waited > 5000 || process.state() == QProcess::NotRunning)
                throw Failure{"vq530sim did not link COM" + std::to_string(port) + ": " +
                              process.readAllStandardError().toStdString()};
            QThread::msleep(10);
        }
    }
    ~MeterProcess() {
        process.terminate();
        process.waitForFinished(3000);
    }
    MeterProcess(const MeterProcess&) = delete;
    MeterProcess& operator=(const MeterProcess&) = delete;

private:
    QProcess process;
};

struct BareRun {
    double wallMs;
    double cpuMs; // the whole process, whose window has not been made yet
};

struct Round {
    BareRun bare;
    double reportMs;
    double cpuMs;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

// The report's number of exchanges through the bare client; the meter answers measurements.
BareRun bareClientRun(const QString& prefix, std::uint32_t baud) {
    constexpr std::uint8_t meterAddress = 1;
    constexpr std::uint8_t measurementCommand = 4;
    bench::BareLineClient client(
        (prefix + QStringLiteral("/dosdevices/com%1").arg(meterPort)).toStdString(), baud);
    const double cpuBefore = bench::processCpuMs();
    const auto start = Clock::now();
    for (int i = 0; i < hourlyReportRequests; ++i)
        if (!client.exchange(
                {meterAddress, measurementCommand, static_cast<std::uint8_t>(i % 20), 0, 0}))
            throw Failure{"the bare client's exchange " + std::to_string(i) + " failed"};
    const double wallMs = bench::msSince(start);
    return {wallMs, bench::processCpuMs() - cpuBefore};
}

Round runRound(std::uint32_t baud) {
    QTemporaryDir prefix;
    const QString arcFolder = prefix.path() + "/drive_c/vq530_4/arc";
    if (!prefix.isValid() || !QDir().mkpath(arcFolder))
        throw Failure{"cannot make a temporary prefix"};
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());

    // The window opens COM1 when it starts; a meter of its own there keeps it off real ports.
    const MeterProcess startUpLine(prefix.path(), startUpPort, 0);
    const MeterProcess meter(prefix.path(), meterPort, baud);

    const BareRun bare = bareClientRun(prefix.path(), baud);

    QStringList errors;
    platform::setErrorPresenter([&errors](QWidget*, const QString& message) { errors << message; });
    struct PresenterReset {
        ~PresenterReset() { platform::setErrorPresenter(nullptr); }
    } presenterReset;
    auto window = std::make_unique<TForm1>(nullptr, pcClock);
    window->show();
    QApplication::processEvents();
    Form1Controls& c = window->c;

    const int speedIndex = c.ComboBox10->findText(QString::number(baud) + QStringLiteral(",N,8,1"));
    if (speedIndex < 0)
        throw Failure{"no speed " + std::to_string(baud) + " in the list"};
    c.ComboBox10->setCurrentIndex(speedIndex);
    c.Button13->click(); // Start: the connection start and the report files
    if (!errors.isEmpty())
        throw Failure{"Start failed: " + errors.join(u'\n').toStdString()};
    if (window->state.reports.ReportFilesOpen != 1 || window->state.link.LinkFailed != 0)
        throw Failure{"Start did not open the report files"};
    const QStringList files = hourlyReportFiles(arcFolder);
    if (files.size() != 1)
        throw Failure{"expected one hourly report file, found " + std::to_string(files.size())};
    const std::int32_t requestsBefore = window->state.link.stats.requests;

    const double cpuBefore = bench::processCpuMs();
    const auto start = Clock::now();
    c.Button9->click();
    const double reportMs = bench::msSince(start);
    const double cpuMs = bench::processCpuMs() - cpuBefore;

    if (!errors.isEmpty())
        throw Failure{"the report failed: " + errors.join(u'\n').toStdString()};
    const std::int32_t requests = window->state.link.stats.requests - requestsBefore;
    if (requests != hourlyReportRequests)
        throw Failure{"the report made " + std::to_string(requests) + " requests instead of " +
                      std::to_string(hourlyReportRequests)};
    if (window->state.link.LinkFailed != 0 || window->state.link.stats.errors != 0)
        throw Failure{"requests of the report were repeated or failed"};
    window.reset(); // closes the report files

    QFile report(arcFolder + u'/' + files.front());
    if (!report.open(QIODevice::ReadOnly))
        throw Failure{"cannot read " + report.fileName().toStdString()};
    const auto lines = static_cast<int>(report.readAll().count("\r\n"));
    if (lines != hourlyReportLines)
        throw Failure{"the report file has " + std::to_string(lines) + " lines instead of " +
                      std::to_string(hourlyReportLines)};

    return {bare, reportMs, cpuMs};
}

void benchSpeed(std::uint32_t baud, int rounds) {
    const double perExchangeFloorMs = bench::exchangeFloorMs(baud);
    const double floorMs = hourlyReportRequests * perExchangeFloorMs;
    std::vector<double> reportRatios, bareRatios, windowOverBare, cpuShares, bareCpuShares;
    for (int i = 1; i <= rounds; ++i) {
        const Round r = runRound(baud);
        std::printf("hourly report %u baud, round %d: window %.0f ms (ratio %.3f), CPU %.0f ms "
                    "(%.2f %%); bare client %.0f ms (ratio %.3f), CPU %.0f ms (%.2f %%)\n",
                    baud, i, r.reportMs, r.reportMs / floorMs, r.cpuMs,
                    100.0 * r.cpuMs / r.reportMs, r.bare.wallMs, r.bare.wallMs / floorMs,
                    r.bare.cpuMs, 100.0 * r.bare.cpuMs / r.bare.wallMs);
        std::fflush(stdout);
        reportRatios.push_back(r.reportMs / floorMs);
        bareRatios.push_back(r.bare.wallMs / floorMs);
        windowOverBare.push_back(r.reportMs / r.bare.wallMs);
        cpuShares.push_back(100.0 * r.cpuMs / r.reportMs);
        bareCpuShares.push_back(100.0 * r.bare.cpuMs / r.bare.wallMs);
    }
    std::printf("hourly report %u baud: %d requests, %d lines; medians of %d rounds:\n", baud,
                hourlyReportRequests, hourlyReportLines, rounds);
    std::printf("hourly report %u baud: window / floor %.3f (target <= %.2f), floor %.0f ms "
                "(%d x %.2f ms)\n",
                baud, median(reportRatios), reportTarget, floorMs, hourlyReportRequests,
                perExchangeFloorMs);
    std::printf("hourly report %u baud: bare POSIX client / floor %.3f; window / bare client "
                "%.3f\n",
                baud, median(bareRatios), median(windowOverBare));
    std::printf("hourly report %u baud: window process CPU/wall %.2f %% (target <= %.0f %%); bare "
                "client %.2f %%\n",
                baud, median(cpuShares), 100.0 * cpuShareTarget, median(bareCpuShares));
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The window remembers its line and stores what it reads: the simulated meter's must stay
    // out of the user's settings and readings store. Set before the first QSettings, which
    // reads the variable once per process.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "hourly_report_bench: cannot make a temporary home\n");
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    constexpr char usageText[] =
        "Usage: hourly_report_bench [--rounds N] [SPEED...]\n"
        "Times flowarc's hourly report against a simulated meter paced at each SPEED (default\n"
        "9600 115200), in N rounds (1 to 100, default 3), beside a bare client's exchanges.\n";
    std::vector<std::uint32_t> speeds;
    int rounds = 3;
    for (int i = 1; i < argc; ++i) {
        if (bench::asksForHelp(argv[i]))
            return bench::usage(usageText);
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            const auto given = bench::positiveNumber(argv[++i], 100);
            if (!given)
                return bench::usage(usageText, argv[i]);
            rounds = *given;
            continue;
        }
        const auto speed = bench::positiveNumber(argv[i], 115200);
        if (!speed)
            return bench::usage(usageText, argv[i]);
        speeds.push_back(static_cast<std::uint32_t>(*speed));
    }
    QApplication app(argc, argv);
    if (speeds.empty())
        speeds = {9600, 115200};
    try {
        for (const std::uint32_t baud : speeds)
            benchSpeed(baud, rounds);
        return 0;
    } catch (const Failure& failure) {
        std::fprintf(stderr, "hourly_report_bench: %s\n", failure.message.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "hourly_report_bench: %s\n", e.what());
    }
    return 1;
}
