// vq530read: reads VQ530-4 meters without a window, for scripts, timers and fleets of nodes.

#include "meter/gsm/node_directory.h"
#include "meter/link/frame_trace.h"
#include "meter/link/serial_line.h"
#include "platform/command_line.h"
#include "platform/host_paths.h"
#include "platform/journal_priority.h"
#include "platform/local_zone.h"
#include "platform/uart.h"
#include "vq530read/batch_runner.h"
#include "vq530read/exports.h"
#include "vq530read/node_list.h"
#include "vq530read/node_store.h"
#include "vq530read/preflight.h"
#include "vq530read/read_options.h"
#include "vq530read/run_log.h"
#include "vq530read/shared_night.h"
#include "vq530read/shared_trace.h"
#include "vq530read/stop_signals.h"
#include "vq530read/store_history.h"
#include "vq530read/store_nodes.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

// Exit statuses: 2 for a command line that cannot be carried out, 1 for a run that could not start
// or whose exports failed.
constexpr int usageError = 2;
constexpr int someFailed = 1;

// A run that cannot begin fails the service: in the journal, its reason is an error.
void startFailure(const QString& text) {
    std::fputs(qPrintable(platform::forStandardError(platform::LogPriority::Error,
                                                     QStringLiteral("vq530read: ") + text + u'\n')),
               stderr);
}

int usageFailure(const QString& message) {
    startFailure(message + QStringLiteral("\nTry 'vq530read --help' for more information."));
    return usageError;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vq530read"));
    platform::pinLocalTimeZone();
    QCommandLineParser parser;
    parser.addOptions(vq530read::vq530readOptions());
    platform::parseCommandLineOrExit(parser, app, vq530read::vq530readDescription());
    if (!parser.positionalArguments().isEmpty())
        return usageFailure(QStringLiteral("unexpected argument '%1'")
                                .arg(parser.positionalArguments().constFirst()));

    const auto clock = [] {
        return QDateTime::currentDateTime();
    };
    gsm::NodeDirectory nodes;
    if (vq530read::wantsNodeFile(parser)) {
        const QString nodeFile = platform::hostPathOf(gsm::nodeFileWindowsPath());
        // Read as an empty one, a missing node file would pass for a wrong --node: where it
        // was looked for is what a prefix not set up yet needs to know.
        if (!QFileInfo::exists(nodeFile)) {
            startFailure(QStringLiteral("the node file %1 (%2) does not exist")
                             .arg(nodeFile, gsm::nodeFileWindowsPath()));
            return someFailed;
        }
        QString problem;
        nodes = gsm::LoadNodeDirectory(nodeFile, &problem);
        // A node file that cannot be read lists no nodes: its own problem is the one line.
        if (!problem.isEmpty()) {
            startFailure(problem);
            return someFailed;
        }
    }
    QString error;
    auto plan = vq530read::readPlanFrom(parser, clock().date(), &nodes, &error);
    if (!plan)
        return usageFailure(error);
    // A node list that cannot be read, or lists nothing, is one line before anything is sent;
    // its rows that cannot be used are named by the run.
    if (!plan->nodeListFile.isEmpty()) {
        QString problem;
        const auto list = vq530read::loadNodeList(plan->nodeListFile, &problem);
        if (!list) {
            startFailure(problem);
            return someFailed;
        }
        plan->targets = list->targets;
    }
    if (plan->nodesFromStore) {
        QString problem;
        const auto list = vq530read::nodesFromStore(
            plan->storeUrl.isEmpty() ? store::defaultLocation()
                                     : *store::parseStoreLocation(plan->storeUrl, nullptr),
            &problem);
        if (!list) {
            startFailure(problem);
            return someFailed;
        }
        plan->targets = list->targets;
    }

    QList<vq530read::LineChoice> lines{plan->line};
    lines << plan->otherModems;
    for (const vq530read::LineChoice& line : lines)
        if (!line.device.isEmpty())
            platform::setComPortDevice(line.port, line.device);
    vq530read::RunLog log(stderr, ::isatty(STDERR_FILENO) == 1,
                          platform::isJournalStream(STDERR_FILENO));
    log.takeQtMessages();
    // The reader, like the window, never creates the folders of the Windows world; what it
    // will write is checked before the first call.
    if (const QString problem = vq530read::writeProblem(*plan); !problem.isEmpty()) {
        log.line(problem, platform::LogPriority::Error);
        return someFailed;
    }
    QFile jsonFile(plan->jsonFile);
    if (!plan->jsonFile.isEmpty() &&
        !jsonFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        log.line(QStringLiteral("cannot write %1: %2").arg(plan->jsonFile, jsonFile.errorString()),
                 platform::LogPriority::Error);
        return someFailed;
    }
    // A trace is for the engineer: one that cannot be kept costs a log line, never the reading.
    std::unique_ptr<vq530read::SharedTrace> trace;
    if (!plan->traceFile.isEmpty()) {
        QString problem;
        trace = vq530read::SharedTrace::openFile(plan->traceFile, &problem, clock);
        if (!trace)
            log.line(problem, platform::LogPriority::Warning);
    }
    vq530read::installStopSignalHandlers();
    // The store never changes the exit status: a store that fails is an error line of the log.
    std::optional<vq530read::NodeStore> nodeStore;
    if (plan->store)
        nodeStore.emplace(plan->storeUrl.isEmpty()
                              ? store::defaultLocation()
                              : *store::parseStoreLocation(plan->storeUrl, nullptr),
                          log);

    vq530read::MissingReads missing;
    missing.hourlyDepth = plan->hourlyDepth;
    missing.parametersMaxAgeDays = plan->parametersMaxAgeDays;
    if (plan->readMissing)
        missing.history = vq530read::historyFromStore(nodeStore->where(), log);

    bool exportFailed = false;
    meterlink::UartLine uart;
    vq530read::RunEnvironment environment;
    environment.line = &uart;
    environment.portOpen = platform::uartPortOpen;
    environment.clock = clock;
    environment.stop = vq530read::stopRequested;
    environment.log = &log;
    if (plan->readMissing)
        environment.missing = &missing;
    if (trace) {
        environment.trace = trace->newTrace();
        for (qsizetype i = 0; i < plan->otherModems.size(); ++i)
            environment.otherModemTraces << trace->newTrace();
    }
    const QString readerHost = vq530read::readerHostName();
    if (plan->shareNight)
        environment.shareNight = [&] {
            return std::make_unique<vq530read::SharedNight>(
                *store::parseStoreLocation(plan->storeUrl, nullptr), plan->night, readerHost,
                plan->targets, log);
        };
    environment.nodeDone = [&](const vq530read::NodeReading& reading) {
        if (nodeStore)
            nodeStore->write(reading);
        const QByteArray json = vq530read::nodeJsonLine(reading);
        if (plan->jsonToStdout &&
            (std::fwrite(json.constData(), 1, static_cast<std::size_t>(json.size()), stdout) !=
                 static_cast<std::size_t>(json.size()) ||
             std::fflush(stdout) != 0)) {
            log.line(QStringLiteral("cannot write the JSON to stdout"),
                     platform::LogPriority::Error);
            exportFailed = true;
        }
        if (jsonFile.isOpen())
            if (const QString problem = vq530read::appendWhole(jsonFile, {}, json);
                !problem.isEmpty()) {
                log.line(problem, platform::LogPriority::Error);
                exportFailed = true;
            }
        if (!plan->csvFolder.isEmpty()) {
            const QString problem = vq530read::appendCsv(plan->csvFolder, reading);
            if (!problem.isEmpty()) {
                log.line(problem, platform::LogPriority::Error);
                exportFailed = true;
            }
        }
    };
    const vq530read::RunResult result = vq530read::runBatch(*plan, environment);
    for (const vq530read::LineChoice& line : lines)
        uart.close(line.port);
    if (trace && trace->writeFailed())
        log.line(QStringLiteral("the trace %1 misses lines that could not be written")
                     .arg(plan->traceFile),
                 platform::LogPriority::Warning);
    log.finish();
    return exportFailed ? someFailed : result.exitCode;
}
