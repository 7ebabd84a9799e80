#pragma once

#include "common/prefixed_test.h"
#include "meter/link/serial_line.h"
#include "platform/uart.h"
#include "tools/vq530sim/simulator.h"
#include "vq530read/batch_runner.h"
#include "vq530read/run_log.h"
#include "vq530read/stop_signals.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>

// Everything written to `file` so far, from its start.
inline QByteArray writtenTo(std::FILE* file) {
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, static_cast<qsizetype>(got));
    return bytes;
}

// What a reader in this process runs with: `line` (the real serial library's ports), the PC
// clock `clock`, the log `log`, and a stop when `stop` says so.
inline vq530read::RunEnvironment readerEnvironment(meterlink::SerialLine* line,
                                                   std::function<QDateTime()> clock,
                                                   std::function<bool()> stop,
                                                   vq530read::RunLog& log) {
    vq530read::RunEnvironment environment;
    environment.line = line;
    environment.portOpen = platform::uartPortOpen;
    environment.clock = std::move(clock);
    environment.stop = std::move(stop);
    environment.log = &log;
    return environment;
}

// The reader in this process, in a prefix of its own, against a simulated meter (behind a
// simulated modem when asked) linked as COM5. The PC clock is fixed unless a test sets `clock`.
class ReaderFixture : public PrefixedTest {
protected:
    static constexpr std::uint8_t comPort = 5;

    void SetUp() override {
        PrefixedTest::SetUp();
        vq530read::setStopRequestedForTest(false);
    }

    void TearDown() override {
        vq530read::setStopRequestedForTest(false);
        simulator.reset();
        PrefixedTest::TearDown();
    }

    void startSimulator(vq530sim::SimulatorOptions options = {}) {
        simulator = std::make_unique<vq530sim::Simulator>(options);
        simulator->linkAsCom(prefix.path().toStdString(), comPort);
    }

    static vq530sim::SimulatorOptions modemOptions(std::uint32_t connectDelayMs = 300) {
        vq530sim::SimulatorOptions options;
        options.modemMode = true;
        options.connectDelayMs = connectDelayMs;
        return options;
    }

    // A plan over the direct line (no nodes) or over the modem (nodes 1 to `nodes`).
    static vq530read::ReadPlan plan(int nodes = 0) {
        vq530read::ReadPlan plan;
        plan.line.port = comPort;
        plan.retries = 0;
        plan.viaModem = nodes > 0;
        if (nodes == 0)
            plan.targets = {vq530read::ReadTarget{}};
        for (int node = 1; node <= nodes; ++node)
            plan.targets << vq530read::ReadTarget{node, QStringLiteral("Узел %1").arg(node),
                                                  QStringLiteral("ATD+7900000000%1").arg(node)};
        return plan;
    }

    vq530read::RunResult run(const vq530read::ReadPlan& plan,
                             std::function<bool()> stop = vq530read::stopRequested) {
        std::FILE* logFile = std::tmpfile();
        vq530read::RunResult result;
        {
            vq530read::RunLog log(logFile, false);
            vq530read::RunEnvironment environment =
                readerEnvironment(line, clock, std::move(stop), log);
            environment.portOpen = portOpen;
            environment.nodeDone = [this](const vq530read::NodeReading& reading) {
                doneReadings << reading;
            };
            if (prepareEnvironment)
                prepareEnvironment(environment, log);
            result = vq530read::runBatch(plan, environment);
            line->close(plan.line.port);
        }
        log = QString::fromUtf8(writtenTo(logFile));
        std::fclose(logFile);
        return result;
    }

    // The PC clock the next run sees.
    std::function<QDateTime()> clock = fixedClock;
    // Adds to the environment of the next runs (a store, what it lacks), with the run's log.
    std::function<void(vq530read::RunEnvironment&, vq530read::RunLog&)> prepareEnvironment;
    meterlink::UartLine uart;
    // The line the next run reads over: the real serial library unless a test scripts one.
    meterlink::SerialLine* line = &uart;
    std::function<bool(std::uint8_t)> portOpen = platform::uartPortOpen;
    std::unique_ptr<vq530sim::Simulator> simulator;
    QList<vq530read::NodeReading> doneReadings;
    QString log;
};
