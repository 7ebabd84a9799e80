// How close one request exchange through the real serial library comes to what the line itself
// allows, and what a wait on a silent meter costs in CPU.
//
// The simulated meter paces its reply at the line speed and starts it no earlier than the
// request's last byte would have arrived, so an exchange can never beat its floor: the drain
// read that waits out its whole time-out, plus the 11 request and 11 reply bytes of 10 bits
// each. Everything above the floor is the program's own overhead.
//
// Usage: exchange_bench [exchanges per speed, 200 by default]

#include "bench/command_line.h"
#include "bench/line_floor.h"
#include "meter/link/serial_line.h"
#include "meter/link/transact.h"
#include "tools/vq530sim/simulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

namespace {

using bench::Clock;
using bench::drainMs;
using bench::msSince;
using bench::processCpuMs;

// The simulator links itself under this number and the UART opens the same one, so both sides must
// go on sharing this constant.
constexpr std::uint8_t meterPort = 3;
constexpr std::uint8_t meterAddress = 1;
constexpr std::uint8_t measurementCommand = 4;
constexpr int measurementRetryLimit = 10;
// These run untimed, but the meter counts them too, so the request check in benchSpeed adds them
// to the timed ones.
constexpr int warmUpExchanges = 3;
// Both targets are only printed beside the results; missing one does not change the exit code.
constexpr double exchangeTarget = 1.01;
constexpr double cpuShareTarget = 0.01;

// Not derived from std::exception, so main needs a catch clause of its own for it.
struct Failure {
    std::string message;
};

// The link as the window sets it up after Start, on the real serial library.
struct BenchLink {
    // The link keeps a pointer to this member, which is why it is declared first (and so destroyed
    // last) and why copying is deleted: a copy's link would still point at the original's line.
    meterlink::UartLine uart;
    meterlink::Link link;

    // A throw from here skips the destructor, so close runs only for a port that was opened.
    explicit BenchLink(std::uint32_t baud) {
        link.settings.port = meterPort;
        link.settings.address = meterAddress;
        link.settings.replyLength = 11;
        link.settings.receiveWord = 200;
        link.line = &uart;
        link.handleMessages = [] {
            QCoreApplication::processEvents();
        };
        if (uart.open(meterPort, baud, 8, 0, 0) != 0)
            throw Failure{"cannot open COM" + std::to_string(meterPort) + " at " +
                          std::to_string(baud) + " baud"};
    }
    ~BenchLink() { uart.close(meterPort); }
    BenchLink(const BenchLink&) = delete;
    BenchLink& operator=(const BenchLink&) = delete;

    // True can also mean success after a repeat, so a caller that wants clean timings must look at
    // link.stats.errors as well.
    bool readMeasurement(std::uint8_t index) {
        return meterlink::Transact(link, measurementCommand, index, 0, 0, measurementRetryLimit,
                                   drainMs);
    }
};

// The link has to exist before a BenchLink opens the port. The caller owns the meter and must keep
// it alive for as long as the port is in use.
std::unique_ptr<vq530sim::Simulator> meterOnCom(const QString& prefix, std::uint32_t baud) {
    auto meter = std::make_unique<vq530sim::Simulator>(vq530sim::SimulatorOptions{.baud = baud});
    meter->linkAsCom(prefix.toStdString(), meterPort);
    return meter;
}

// Any failed or repeated exchange throws instead of being averaged in. The meter is declared
// before the link, so on return or throw the port is closed before the meter goes away.
void benchSpeed(const QString& prefix, std::uint32_t baud, int exchanges) {
    auto meter = meterOnCom(prefix, baud);
    BenchLink bench(baud);

    for (int i = 0; i < warmUpExchanges; ++i)
        if (!bench.readMeasurement(static_cast<std::uint8_t>(i)))
            throw Failure{"warm-up exchange failed at " + std::to_string(baud) + " baud"};

    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(exchanges));
    for (int i = 0; i < exchanges; ++i) {
        const auto start = Clock::now();
        // The index cycles through 0 to 12: exchange 13 asks for index 0 again.
        const bool good = bench.readMeasurement(static_cast<std::uint8_t>(i % 13));
        // The time is taken before the result is checked, so the check costs nothing in the
        // figure; a failed exchange ends the run before its time is used.
        times.push_back(msSince(start));
        if (!good)
            throw Failure{"exchange " + std::to_string(i + 1) + " failed at " +
                          std::to_string(baud) + " baud"};
    }
    // A repeated exchange still returns true but takes longer, and would pass for program overhead
    // in the ratio.
    if (bench.link.stats.errors != 0)
        throw Failure{"replies were repeated at " + std::to_string(baud) + " baud"};
    // By default 3 + 200 = 203. This compares the meter's own count with the program's, so a
    // request sent twice or lost shows up.
    const int expected = warmUpExchanges + exchanges;
    if (meter->requestCount() != expected)
        throw Failure{"the meter saw " + std::to_string(meter->requestCount()) +
                      " requests instead of " + std::to_string(expected)};

    // At least one exchange is guaranteed by the argument check in main, so front, back and the
    // division by n are valid. For 200 times the median is the mean of sorted[99] and sorted[100].
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(n);
    // At 9600 baud this is 30 + 220 * 1000 / 9600 = 52.92 ms, at 115200 baud 31.91 ms. A ratio of
    // 1.01 therefore leaves about 0.53 ms and 0.32 ms of overhead per exchange.
    const double floor = bench::exchangeFloorMs(baud);
    std::printf("exchange %u baud: %d exchanges, median %.2f ms, mean %.2f ms, "
                "min %.2f ms, max %.2f ms\n",
                baud, exchanges, median, mean, sorted.front(), sorted.back());
    std::printf("exchange %u baud: %.2f ms per exchange, floor %.2f ms, ratio %.3f "
                "(median ratio %.3f, target <= %.2f)\n",
                baud, mean, floor, mean / floor, median / floor, exchangeTarget);
}

// One try against a meter that never answers: the drain time-out and the whole reply wait.
void benchSilentMeter(const QString& prefix) {
    constexpr std::uint32_t baud = 9600;
    auto meter = meterOnCom(prefix, baud);
    BenchLink bench(baud);
    // One good exchange first shows that the link works, so the failure that follows can be put
    // down to the silence.
    if (!bench.readMeasurement(0))
        throw Failure{"the exchange before the silence failed"};
    // Without this the successful exchange above would be counted in the check for exactly one
    // request.
    meter->clearLog();
    meter->goSilentAfter(0);

    // CPU is read outside the wall clock's span, so the share is never understated by the order of
    // the readings. It covers the whole process, not just this thread.
    const double cpuBefore = processCpuMs();
    const auto start = Clock::now();
    // Called directly because readMeasurement would allow ten retries; a limit of 0 gives the
    // single try that the expected time is based on.
    const bool good = meterlink::Transact(bench.link, measurementCommand, 0, 0, 0, 0, drainMs);
    const double wall = msSince(start);
    const double cpu = processCpuMs() - cpuBefore;
    if (good)
        throw Failure{"a silent meter passed the reply check"};
    if (meter->requestCount() != 1)
        throw Failure{"the silent meter saw " + std::to_string(meter->requestCount()) +
                      " requests instead of 1"};
    const double expected = drainMs + meterlink::replyTimeoutMs;
    std::printf("silent meter: one try %.1f ms (time-outs %.0f ms), process CPU %.2f ms\n", wall,
                expected, cpu);
    // For example, 3 ms of CPU in a wait of 3000 ms prints as 0.100 %.
    std::printf("silent meter: CPU/wall %.3f %% (target < %.0f %%)\n", 100.0 * cpu / wall,
                100.0 * cpuShareTarget);
}

} // namespace

int main(int argc, char** argv) {
    constexpr char usageText[] =
        "Usage: exchange_bench [EXCHANGES]\n"
        "Times EXCHANGES request exchanges (default 200) at 9600 and 115200 baud against a\n"
        "simulated meter, against the line's floor, and the CPU of a wait on a silent meter.\n";
    int exchanges = 200;
    // Only one argument is accepted, so the second is the one reported as refused, with exit code
    // 2.
    if (argc > 2)
        return bench::usage(usageText, argv[2]);
    if (argc == 2) {
        if (bench::asksForHelp(argv[1]))
            return bench::usage(usageText);
        const auto given = bench::positiveNumber(argv[1], 1000000);
        if (!given)
            return bench::usage(usageText, argv[1]);
        exchanges = *given;
    }
    QCoreApplication app(argc, argv);

    // Declared before the meters are made, so the folder outlives the COM links placed in it and
    // is removed when main returns.
    QTemporaryDir prefix;
    if (!prefix.isValid() || !QDir().mkpath(prefix.path() + "/dosdevices")) {
        std::fprintf(stderr, "exchange_bench: cannot make a temporary prefix\n");
        return 1;
    }
    // Set before the first port is opened, so that COM3 is looked for in the temporary prefix.
    qputenv("VQ530_PREFIX", prefix.path().toUtf8());

    try {
        // Each call destroys its meter and link before returning, which frees COM3 for the next
        // speed and for the silent run.
        for (const std::uint32_t baud : {9600u, 115200u})
            benchSpeed(prefix.path(), baud, exchanges);
        benchSilentMeter(prefix.path());
    } catch (const Failure& failure) {
        std::fprintf(stderr, "exchange_bench: %s\n", failure.message.c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "exchange_bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
